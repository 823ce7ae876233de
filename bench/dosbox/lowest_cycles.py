#!/usr/bin/env python3
"""The lowest DOSBox speed at which the show keeps every frame.

lowest_cycles.py EXE [--high N] [--low N] [--step N] [--parallel K]

Each effect waits for the vertical retrace once a frame, so a frame whose work does not fit
between two retraces makes the show longer. The show's length is read from DOSBox's own sound
recording (the music plays from start-up to shutdown), which keeps the emulated machine's time
whatever the host's load. A run at --high cycles gives the length with every frame kept; the
search narrows (low, high] by runs of K speeds at once until it is --step wide, and prints the
lowest speed that kept the length, the lengths measured and the reference.
"""
import argparse
import array
import math
import pathlib
import subprocess
import sys
import tempfile
import wave

HERE = pathlib.Path(__file__).resolve().parent
HARNESS = HERE.parents[1] / "tests" / "dos" / "dosbox_run.py"
# One frame at 70 Hz is 14 ms; the envelope's steps are 10 ms.
TOLERANCE_SECONDS = 0.02


def music_seconds(recording):
    with wave.open(str(recording)) as w:
        samples = array.array("h", w.readframes(w.getnframes()))
        block = w.getframerate() // 100
    levels = []
    for b in range(len(samples) // (2 * block)):
        left = samples[2 * b * block:2 * (b + 1) * block:2]
        levels.append(math.sqrt(sum(x * x for x in left) / block))
    loud = max(levels)
    audible = [i for i, v in enumerate(levels) if v > loud * 0.02]
    return (audible[-1] - audible[0]) / 100


def lengths(exe, speeds, root):
    procs = {c: subprocess.Popen([sys.executable, str(HARNESS), str(exe), str(root / f"c{c}"), "--cycles", str(c),
                                  "--timeout", "600"], stdout=subprocess.DEVNULL) for c in speeds}
    result = {}
    try:
        for c, p in procs.items():
            if p.wait() != 0:
                raise SystemExit(f"lowest_cycles: the run at {c} cycles failed")
            result[c] = music_seconds(next((root / f"c{c}" / "shots").glob("*.wav")))
    finally:
        # A harness asked to stop ends its DOSBox and Xvfb.
        for p in procs.values():
            if p.poll() is None:
                p.terminate()
        for p in procs.values():
            p.wait()
    return result


def main():
    p = argparse.ArgumentParser()
    p.add_argument("exe")
    p.add_argument("--high", type=int, default=300000)
    p.add_argument("--low", type=int, default=20000)
    p.add_argument("--step", type=int, default=5000)
    p.add_argument("--parallel", type=int, default=3)
    args = p.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        measured = lengths(args.exe, [args.high], root)
        reference = measured[args.high]
        low, high = args.low, args.high
        while high - low > args.step:
            k = args.parallel
            speeds = sorted({low + (high - low) * (i + 1) // (k + 1) for i in range(k)})
            speeds = [round(s / 1000) * 1000 for s in speeds]
            measured.update(lengths(args.exe, speeds, root))
            kept = [s for s in speeds if measured[s] <= reference + TOLERANCE_SECONDS]
            missed = [s for s in speeds if measured[s] > reference + TOLERANCE_SECONDS]
            high = min(kept) if kept else high
            low = max([s for s in missed if s < high], default=low)
    print(f"lowest {high}")
    print(f"reference {args.high} {reference:.2f}")
    for c in sorted(measured):
        print(f"length {c} {measured[c]:.2f}")


if __name__ == "__main__":
    main()
