#!/usr/bin/python3
"""Renders modules with velquist-play and with openmpt123 and compares the two, module by module.

For each module: the length difference, the pitch offset in cents (the median over spectral peaks
of the long-term spectrum matched between the two), the correlation of the 100 ms RMS envelopes,
each 10 s re-aligned (so that the references' rounding of each tick to whole output samples, which
moves them by some tens of milliseconds over a song at tempos other than 125, does not count), the
same for xmp's render where xmp is installed, the difference of the RMS levels and the clipped
samples of each; then how many modules follow openmpt123 as closely as xmp does. Usage:

    compare.py VELQUIST_PLAY [--effects WRITE_EFFECT_MODULES] MODULE... [-- VELQUIST_PLAY_OPTION...]

--effects adds the small modules the player's tests build, one per effect, which the tool
write_effect_modules (built with the tests) writes.
Goals for the standard replay: lengths within 0.2 s, pitch within 5 cents, envelope correlation at
least 0.95, no more clipping than openmpt123.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

RATE = 44100


def read_wav(path):
    data = open(path, "rb").read()
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[at + 8:at + 24])
        elif chunk == b"data":
            samples = data[at + 8:at + 8 + size]
            break
        at += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    if rate != RATE:
        raise SystemExit(f"{path}: {rate} Hz, not {RATE}")
    values = np.frombuffer(samples, dtype="<i2").astype(np.float64) / 32768.0
    return values.reshape(-1, channels)


def spectrum(mono):
    """The long-term magnitude spectrum: Hann windows of 2^15 samples, half overlapping."""
    size = 1 << 15
    window = np.hanning(size)
    total = np.zeros(size // 2 + 1)
    for start in range(0, max(len(mono) - size, 1), size // 2):
        piece = mono[start:start + size]
        if len(piece) < size:
            break
        total += np.abs(np.fft.rfft(piece * window))
    return total


def peaks(power, count=40):
    """The strongest local maxima from 80 Hz to 5 kHz, at frequencies refined by a parabola."""
    size = 2 * (len(power) - 1)
    low, high = int(80 * size / RATE), int(5000 * size / RATE)
    db = 20 * np.log10(power + 1e-12)
    found = []
    for k in range(low + 1, high - 1):
        if db[k] > db[k - 1] and db[k] >= db[k + 1]:
            a, b, c = db[k - 1], db[k], db[k + 1]
            shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
            found.append((b, (k + shift) * RATE / size))
    found.sort(reverse=True)
    return [f for _, f in found[:count]]


def pitch_offset_cents(ours, reference):
    mine = peaks(spectrum(ours))
    theirs = peaks(spectrum(reference))
    offsets = []
    for f in theirs if mine else []:
        best = min(mine, key=lambda g: abs(np.log2(g / f)))
        cents = 1200 * np.log2(best / f)
        if abs(cents) < 60:
            offsets.append(cents)
    return float(np.median(offsets)) if offsets else float("nan")


def envelope(mono):
    frame = RATE // 10
    count = len(mono) // frame
    return np.sqrt((mono[:count * frame].reshape(count, frame) ** 2).mean(axis=1))


def realigned_r(ours, reference):
    """The 100 ms envelopes' correlation after each 10 s of `ours` is moved onto `reference` by the
    lag, in 10 ms steps within 1 s, at which their 10 ms envelopes match best."""
    step = RATE // 100
    fine = lambda mono: np.sqrt((mono[:len(mono) // step * step].reshape(-1, step) ** 2).mean(axis=1))
    a, b = fine(ours.mean(axis=1)), fine(reference.mean(axis=1))
    xs, ys = [], []
    for start in range(0, min(len(a), len(b)), 1000):
        piece = b[start:start + 1000]
        best, lag = -2.0, 0
        for shift in range(-100, 101):
            at = start + shift
            if len(piece) < 50 or at < 0 or at + len(piece) > len(a):
                continue
            moved = a[at:at + len(piece)]
            if moved.std() > 0 and piece.std() > 0:
                r = np.corrcoef(moved, piece)[0, 1]
                if r > best:
                    best, lag = r, shift
        moved = a[max(start + lag, 0):][:len(piece)]
        n = min(len(moved), len(piece)) // 10 * 10
        coarse = lambda x: np.sqrt((x[:n].reshape(-1, 10) ** 2).mean(axis=1))
        if n:
            xs.append(coarse(moved))
            ys.append(coarse(piece))
    if not xs:
        return float("nan")
    return float(np.corrcoef(np.concatenate(xs), np.concatenate(ys))[0, 1])


def compare(ours, reference):
    a, b = ours.mean(axis=1), reference.mean(axis=1)
    ea, eb = envelope(a), envelope(b)
    n = min(len(ea), len(eb))
    rms = lambda x: np.sqrt((x ** 2).mean())
    return {
        "length_s": (len(ours) - len(reference)) / RATE,
        "pitch_cents": pitch_offset_cents(a, b),
        "envelope_r": float(np.corrcoef(ea[:n], eb[:n])[0, 1]) if n > 2 else float("nan"),
        "realigned_r": realigned_r(ours, reference),
        "level_db": 20 * np.log10(rms(ours) / rms(reference)),
        "clipped": int((np.abs(ours) >= 32767 / 32768).sum()),
        "clipped_ref": int((np.abs(reference) >= 32767 / 32768).sum()),
        "lr_r": float(np.corrcoef(ours[:, 0], ours[:, 1])[0, 1]),
        "lr_r_ref": float(np.corrcoef(reference[:, 0], reference[:, 1])[0, 1]),
    }


def main(argv):
    if "--" in argv:
        cut = argv.index("--")
        argv, extra = argv[:cut], argv[cut + 1:]
    else:
        extra = []
    if len(argv) < 3:
        raise SystemExit(__doc__)
    player, modules = argv[1], argv[2:]
    effects = None
    if modules[0] == "--effects":
        effects, modules = modules[1], modules[2:]
    with_xmp = shutil.which("xmp") is not None
    print(f"{'module':28} {'length s':>9} {'pitch ct':>9} {'env r':>6} {'10 s':>6} {'xmp':>6} {'level dB':>9} "
          f"{'clip':>6} {'clip mpt':>8} {'L/R r':>6} {'mpt':>5}")
    closer = []
    with tempfile.TemporaryDirectory() as work:
        if effects:
            folder = os.path.join(work, "effects")
            os.mkdir(folder)
            subprocess.run([effects, folder], check=True)
            modules = modules + sorted(os.path.join(folder, f) for f in os.listdir(folder))
        for module in modules:
            name = os.path.basename(module)
            copy = os.path.join(work, name)
            with open(module, "rb") as source, open(copy, "wb") as target:
                target.write(source.read())
            ours, theirs = os.path.join(work, "ours.wav"), copy + ".wav"
            subprocess.run([player, copy, "--wav", ours] + extra, check=True, capture_output=True)
            subprocess.run(["openmpt123", "--quiet", "--render", "--force", "--samplerate", str(RATE),
                            "--filter", "2", "--subsong", "0", "--no-float", copy], check=True, capture_output=True)
            reference = read_wav(theirs)
            r = compare(read_wav(ours), reference)
            xmp_r = float("nan")
            if with_xmp:
                xmp = os.path.join(work, "xmp.wav")
                done = subprocess.run(["xmp", "-q", "-f", str(RATE), "-o", xmp, copy], capture_output=True)
                if done.returncode == 0:
                    xmp_r = realigned_r(read_wav(xmp), reference)
                    closer.append(r["realigned_r"] >= xmp_r - 0.01)
            print(f"{name[:28]:28} {r['length_s']:9.3f} {r['pitch_cents']:9.1f} {r['envelope_r']:6.3f} "
                  f"{r['realigned_r']:6.3f} {xmp_r:6.3f} {r['level_db']:9.2f} {r['clipped']:6d} {r['clipped_ref']:8d} "
                  f"{r['lr_r']:6.2f} {r['lr_r_ref']:5.2f}")
    if closer:
        print(f"as close to openmpt123 as xmp (re-aligned envelopes within 0.01): {sum(closer)} of {len(closer)}")


if __name__ == "__main__":
    main(sys.argv)
