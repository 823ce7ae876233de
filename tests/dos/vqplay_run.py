#!/usr/bin/env python3
"""Runs a DOS program several times in one DOSBox under Xvfb, each run with its own command line,
and keeps what each printed and played and what the machine was like after it.

vqplay_run.py EXE OUT --state STATE.EXE [--file F]... --run "ARGS" [--run "ARGS"]...
              [--play-seconds S] [--pause RUN:AT:FOR:END]... [--timeout S]

Each run waits at a PAUSE until the harness has started DOSBox's sound recording; then the program
runs with its ARGS, and a run still going after S seconds gets an Escape. OUT receives, for run
i = 1, 2, ...: outI.txt (its standard output), exitI.txt (its exit code), afterI.txt (the state
program's line after it) and waveI.wav (DOSBox's recording of its mixer during the run, in
emulated time); before.txt, the state program's line before the first run.
Exit code 77 and one line when dosbox, xvfb-run or xdotool is missing; 1 when the runs fail.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from dosbox_run import SKIP, configure, die_with_parent, exit_on_signals, key, prepare, run_group  # noqa: E402

# DOSBox records its mixer as 16-bit stereo at 44,100 Hz.
WAV_HEADER_BYTES = 44
RECORDED_BYTES_A_SECOND = 44100 * 4
# Exit codes the ladder tells apart; others show as the next one below them.
CODES = [255, 254, 9, 8, 7, 6, 5, 4, 3, 2, 1]


def batch(exe_name, state_name, runs):
    # ERRORLEVEL n is true for every code >= n: tested from the top down.
    lines = ["@echo off", f"{state_name} > BEFORE.TXT"]
    for i, args in enumerate(runs, 1):
        lines += ["pause", f"{exe_name} {args} > OUT{i}.TXT"]
        lines += [f"if errorlevel {c} goto r{i}e{c}" for c in CODES]
        lines += [f"echo 0 > EXIT{i}.TXT", f"goto r{i}"]
        for c in CODES:
            lines += [f":r{i}e{c}", f"echo {c} > EXIT{i}.TXT", f"goto r{i}"]
        lines += [f":r{i}", f"{state_name} > AFTER{i}.TXT"]
    lines += ["exit", ""]
    return "\r\n".join(lines)


def wait_for_file(path, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if path.exists():
            return True
        time.sleep(0.05)
    return False


def wait_for_recording(wave, exit_file, seconds, deadline):
    """Waits until the run ends by itself (True) or the recording holds `seconds` of the emulated
    machine's time (False): the run's time, whatever a loaded host lets DOSBox keep up with."""
    wanted = WAV_HEADER_BYTES + seconds * RECORDED_BYTES_A_SECOND
    while time.monotonic() < deadline:
        if exit_file.exists():
            return True
        if wave.exists() and wave.stat().st_size >= wanted:
            return False
        time.sleep(0.05)
    return False


def new_wave(shots, known, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        fresh = [p for p in shots.glob("*.wav") if p not in known]
        if fresh:
            return fresh[0]
        time.sleep(0.05)
    return None


def inner(args):
    """Inside xvfb-run: DOSBox, and for each run the recording's keys and the Escape."""
    exit_on_signals()
    out = pathlib.Path(args.out)
    drive = out / "c"
    shots = out / "shots"
    cmd = ["dosbox", "-conf", str(out / "dosbox.conf"), "-c", f"mount c {drive}", "-c", "c:", "-c", "RUN.BAT"]
    # SDL's disk driver takes the sound at the pace it is made, as the show's run has it; the
    # check reads DOSBox's own recording.
    env = dict(os.environ, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(out / "sound.raw"), SDL_DISKAUDIODELAY="23")
    deadline = time.monotonic() + args.timeout
    with open(out / "dosbox.log", "w") as log:
        proc = subprocess.Popen(cmd, env=env, stdout=log, stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--name", "DOSBox"], capture_output=True,
                                   text=True, timeout=30)
            window = found.stdout.split()[0] if found.stdout.split() else None
            if not window:
                print("vqplay_run: no DOSBox window appeared", file=sys.stderr)
                return 1
            # Without a window manager the keyboard follows the pointer.
            subprocess.run(["xdotool", "mousemove", "--window", window, "8", "8"], check=False)
            known = set()
            pauses = {}
            for pause in args.pause:
                run, at, length, end = pause.split(":")
                pauses[int(run)] = (float(at), float(length), float(end))
            for i in range(1, len(args.run) + 1):
                # A key sent before DOSBox reads its keyboard is lost: the recording's key is sent
                # again until a new recording appears; then a key ends the PAUSE.
                wave = None
                for _ in range(20):
                    key(window, "ctrl+F6")
                    wave = new_wave(shots, known, 1.0)
                    if wave:
                        break
                if not wave:
                    print(f"vqplay_run: run {i}: DOSBox did not start its sound recording", file=sys.stderr)
                    return 1
                known.add(wave)
                key(window, "space")
                exit_file = drive / f"EXIT{i}.TXT"
                # A pause asked for: Space at AT seconds of the recording, Space again FOR seconds
                # later, and the Escape at END.
                end = args.play_seconds
                if i in pauses:
                    at, length, end = pauses[i]
                    if not wait_for_recording(wave, exit_file, at, deadline):
                        key(window, "space")
                        if not wait_for_recording(wave, exit_file, at + length, deadline):
                            key(window, "space")
                if not wait_for_recording(wave, exit_file, end, deadline):
                    key(window, "Escape")
                    if not wait_for_file(exit_file, 20):
                        print(f"vqplay_run: run {i} did not end on Escape", file=sys.stderr)
                        return 1
                key(window, "ctrl+F6")  # the recording ends with the run
                if not wait_for_file(drive / f"AFTER{i}.TXT", 20):
                    print(f"vqplay_run: the state program did not run after run {i}", file=sys.stderr)
                    return 1
                (out / f"wave{i}.name").write_text(wave.name)
                if time.monotonic() > deadline:
                    print(f"vqplay_run: still running after {args.timeout} s", file=sys.stderr)
                    return 1
            try:
                proc.wait(timeout=max(1.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                print("vqplay_run: DOSBox did not end after the last run", file=sys.stderr)
                return 1
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
    return 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("exe")
    p.add_argument("out")
    p.add_argument("--conf", default=str(pathlib.Path(__file__).resolve().parents[2] / "dos" / "dosbox.conf"))
    p.add_argument("--state", required=True)
    p.add_argument("--file", action="append", default=[], help="a file copied to drive C: under its own name")
    p.add_argument("--run", action="append", default=[], help="the command line of one run")
    p.add_argument("--play-seconds", type=float, default=10.0)
    p.add_argument("--pause", action="append", default=[],
                   help="RUN:AT:FOR:END: run RUN (from 1) paused by Space at AT s of its recording for FOR s, "
                        "ended at END s")
    p.add_argument("--timeout", type=float, default=300.0)
    p.add_argument("--inner", action="store_true")
    args = p.parse_args()
    if args.inner:
        return inner(args)
    exit_on_signals()
    deadline = time.monotonic() + args.timeout

    out = prepare(args.out)
    if out is None:
        return SKIP
    exe, state = pathlib.Path(args.exe), pathlib.Path(args.state)
    for f in [exe, state] + [pathlib.Path(f) for f in args.file]:
        shutil.copy(f, out / "c" / f.name.upper())
    (out / "c" / "RUN.BAT").write_bytes(batch(exe.name.upper(), state.name.upper(), args.run).encode())
    configure(args.conf, out, 0)
    # xvfb-run -a can lose the race for a display number to another server starting at once.
    for attempt in range(3):
        for f in list((out / "c").glob("*.TXT")) + list((out / "shots").iterdir()):
            f.unlink()
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable, __file__, str(exe), str(out),
               "--state", str(state), "--play-seconds", str(args.play_seconds),
               "--timeout", str(max(1.0, deadline - time.monotonic())), "--inner"] + [f"--run={r}" for r in args.run] + \
            [f"--pause={p}" for p in args.pause]
        rc = run_group(cmd, deadline)
        if rc == 0:
            break
        if rc is None or attempt == 2 or time.monotonic() + 1 + attempt >= deadline:
            print("vqplay_run: the runs did not finish in DOSBox" + (f" in {args.timeout:g} s" if rc is None else "") +
                  "; see dosbox.log", file=sys.stderr)
            return 1
        time.sleep(1 + attempt)
    shutil.copy(out / "c" / "BEFORE.TXT", out / "before.txt")
    for i in range(1, len(args.run) + 1):
        shutil.copy(out / "c" / f"OUT{i}.TXT", out / f"out{i}.txt")
        shutil.copy(out / "c" / f"AFTER{i}.TXT", out / f"after{i}.txt")
        (out / f"exit{i}.txt").write_text((out / "c" / f"EXIT{i}.TXT").read_text().strip() + "\n")
        shutil.copy(out / "shots" / (out / f"wave{i}.name").read_text(), out / f"wave{i}.wav")
    return 0


if __name__ == "__main__":
    sys.exit(main())
