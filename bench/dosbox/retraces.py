#!/usr/bin/env python3
"""The retraces each effect of the show takes in DOSBox, at several fixed speeds.

retraces.py VTIMING.EXE [--cycles N ...] [--parallel K]

VTIMING.EXE is the show with a record of its course (bench/dosbox/timing.cpp): the emulated
time of each effect's start and of each retrace it waited for, counted on the show's own
500 Hz timer interrupt. An effect that keeps its frames takes as many retraces at every speed;
one whose frame does not fit between two retraces takes more. The frame period of each effect
is measured in the run at the first (fastest) speed, from its waits of one frame. Prints a
Markdown table: per effect the waits and, at each speed, the retraces; then the show's length
from the first effect to the shutdown, and the music's length from DOSBox's recording.
"""
import argparse
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
HARNESS = HERE.parents[1] / "tests" / "dos" / "dosbox_run.py"
sys.path.insert(0, str(HERE))
from lowest_cycles import music_seconds  # noqa: E402

PIT_HZ = 1193182


def course(out):
    """[(effect, start, [retrace times])] and the shutdown's time, in timer counts."""
    effects, end = [], None
    for line in (out / "out.txt").read_text(errors="replace").splitlines():
        fields = line.split()
        if len(fields) != 2 or not fields[1].isdigit():
            continue
        label, time = fields[0], int(fields[1])
        if label == "r":
            effects[-1][2].append(time)
        elif label == "shutdown":
            end = time
        else:
            effects.append((label, time, []))
    if end is None:
        raise SystemExit(f"retraces: no shutdown in {out / 'out.txt'}")
    return effects, end


def run(exe, speeds, root, parallel):
    results = {}
    for i in range(0, len(speeds), parallel):
        batch = speeds[i:i + parallel]
        procs = {c: subprocess.Popen([sys.executable, str(HARNESS), str(exe), str(root / f"c{c}"), "--cycles", str(c),
                                      "--timeout", "900"], stdout=subprocess.DEVNULL) for c in batch}
        for c, p in procs.items():
            if p.wait() != 0:
                raise SystemExit(f"retraces: the run at {c} cycles failed")
            out = root / f"c{c}"
            results[c] = course(out) + (music_seconds(next((out / "shots").glob("*.wav"))),)
    return results


def periods(effects, end):
    """Each effect's frame period: the mean of its waits that took about one frame."""
    result = {}
    for k, (name, start, times) in enumerate(effects):
        gaps = sorted(b - a for a, b in zip(times, times[1:]))
        one = [g for g in gaps if 0.7 * gaps[len(gaps) // 2] <= g <= 1.3 * gaps[len(gaps) // 2]]
        result[name] = sum(one) / len(one)
    return result


def main():
    p = argparse.ArgumentParser()
    p.add_argument("exe")
    p.add_argument("--cycles", type=int, nargs="+", default=[150000, 65000, 27000, 15000, 8000])
    p.add_argument("--parallel", type=int, default=2)
    args = p.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        results = run(args.exe, args.cycles, pathlib.Path(tmp), args.parallel)
    reference = results[args.cycles[0]]
    period = periods(reference[0], reference[1])
    print("| effect | waits | " + " | ".join(f"{c:,}" for c in args.cycles) + " |")
    print("|---|---|" + "---|" * len(args.cycles))
    for k, (name, _, times) in enumerate(reference[0]):
        row = [name, str(len(times))]
        for c in args.cycles:
            effects, end, _ = results[c]
            start = effects[k][1]
            stop = effects[k + 1][1] if k + 1 < len(effects) else end
            row.append(str(round((stop - start) / period[name])))
        print("| " + " | ".join(row) + " |")
    lengths = [f"{(results[c][1] - results[c][0][0][1]) / PIT_HZ:.2f} s" for c in args.cycles]
    print("| show, first effect to shutdown | | " + " | ".join(lengths) + " |")
    print("| music (DOSBox's recording) | | " + " | ".join(f"{results[c][2]:.2f} s" for c in args.cycles) + " |")


if __name__ == "__main__":
    main()
