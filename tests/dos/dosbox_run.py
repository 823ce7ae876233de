#!/usr/bin/env python3
"""Runs a DOS program in DOSBox under Xvfb and keeps what it showed, played and printed.

dosbox_run.py EXE OUT [--conf FILE] [--cycles N] [--shot-every S] [--timeout S] [--state STATE.EXE]

OUT receives: out.txt (the program's standard output, redirected by DOS), exit.txt (its exit
code as the batch file's ERRORLEVEL tests find it), sound.raw (SDL's disk audio: 16-bit stereo
at the mixer's rate, 44,100 Hz, as the host took it in real time), shots/*.wav (DOSBox's own
recording of its mixer from its start, in emulated time), shots/*.png (DOSBox's screenshots,
taken every S seconds while the program runs) and shots.txt (the seconds after the start at
which each was asked for).
Exit code 77 and one line when dosbox, xvfb-run or xdotool is missing; 1 when the run fails.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import time

SKIP = 77


def batch(exe_name, state_name):
    # ERRORLEVEL n is true for every code >= n: test from the top down to find the exact code.
    # PAUSE holds the program back until the harness has DOSBox's sound recording running.
    lines = ["@echo off", "pause"]
    if state_name:
        lines.append(f"{state_name} > BEFORE.TXT")
    lines.append(f"{exe_name} > OUT.TXT")
    for code in range(255, 0, -1):
        lines.append(f"if errorlevel {code} goto e{code}")
    lines += ["echo 0 > EXIT.TXT", "goto end"]
    for code in range(255, 0, -1):
        lines += [f":e{code}", f"echo {code} > EXIT.TXT", "goto end"]
    lines.append(":end")
    if state_name:
        lines.append(f"{state_name} > AFTER.TXT")
    lines += ["exit", ""]
    return "\r\n".join(lines)


def configure(conf, out, cycles):
    text = pathlib.Path(conf).read_text()
    lines = []
    for line in text.splitlines():
        if cycles and line.startswith("cycles="):
            line = f"cycles=fixed {cycles}"
        lines.append(line)
        if line.strip() == "[dosbox]":
            lines.append(f"captures={out / 'shots'}")
    path = out / "dosbox.conf"
    path.write_text("\n".join(lines) + "\n")
    return path


def key(window, name):
    subprocess.run(["xdotool", "key", "--window", window, name], check=False, stderr=subprocess.DEVNULL)


def wait_for(folder, pattern, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if any(folder.glob(pattern)):
            return True
        time.sleep(0.05)
    return False


def inner(args):
    """Runs inside xvfb-run: DOSBox, and the screenshot keys while it runs."""
    out = pathlib.Path(args.out)
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(out / "sound.raw"),
               # SDL 1.2's disk driver waits this long between buffers: one 1024-frame buffer at
               # 44,100 Hz, so that the sound is taken at the pace it is made.
               SDL_DISKAUDIODELAY="23")
    drive = out / "c"
    cmd = ["dosbox", "-conf", str(out / "dosbox.conf"), "-c", f"mount c {drive}", "-c", "c:", "-c", "RUN.BAT"]
    start = time.monotonic()
    with open(out / "dosbox.log", "w") as log:
        proc = subprocess.Popen(cmd, env=env, stdout=log, stderr=subprocess.STDOUT)
        found = subprocess.run(["xdotool", "search", "--sync", "--name", "DOSBox"], capture_output=True,
                               text=True, timeout=30)
        window = found.stdout.split()[0] if found.stdout.split() else None
        if not window:
            proc.kill()
            print("dosbox_run: no DOSBox window appeared", file=sys.stderr)
            return 1
        # Without a window manager the keyboard follows the pointer.
        subprocess.run(["xdotool", "mousemove", "--window", window, "8", "8"], check=False)
        # DOSBox's own recording of its mixer, in the emulated machine's time: whatever the host's
        # load, it has every sample the emulated card made. A key sent before DOSBox reads its
        # keyboard is lost, so the key is sent again until DOSBox says it records; then a key
        # ends the batch file's PAUSE and the program starts.
        for _ in range(20):
            key(window, "ctrl+F6")
            if wait_for(out / "shots", "*.wav", 1.0):
                break
        else:
            proc.kill()
            print("dosbox_run: DOSBox did not start its sound recording", file=sys.stderr)
            return 1
        key(window, "space")
        asked = []
        next_shot = args.shot_every
        while proc.poll() is None:
            now = time.monotonic() - start
            if now > args.timeout:
                proc.kill()
                print(f"dosbox_run: DOSBox still running after {args.timeout} s", file=sys.stderr)
                return 1
            if args.shot_every and now >= next_shot:
                key(window, "ctrl+F5")
                asked.append(now)
                next_shot += args.shot_every
            time.sleep(0.02)
        (out / "shots.txt").write_text("".join(f"{t:.3f}\n" for t in asked))
        (out / "seconds.txt").write_text(f"{time.monotonic() - start:.3f}\n")
    return 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("exe")
    p.add_argument("out")
    p.add_argument("--conf", default=str(pathlib.Path(__file__).resolve().parents[2] / "dos" / "dosbox.conf"))
    p.add_argument("--cycles", type=int, default=0)
    p.add_argument("--shot-every", type=float, default=0.0)
    p.add_argument("--timeout", type=float, default=300.0)
    p.add_argument("--state", help="a program run before and after EXE, its output kept as before.txt and after.txt")
    p.add_argument("--inner", action="store_true")
    args = p.parse_args()
    if args.inner:
        return inner(args)

    missing = [tool for tool in ("dosbox", "xvfb-run", "xdotool") if not shutil.which(tool)]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (scripts/setup installs them)")
        return SKIP
    out = pathlib.Path(args.out).resolve()
    shutil.rmtree(out, ignore_errors=True)
    (out / "c").mkdir(parents=True)
    (out / "shots").mkdir()
    exe = pathlib.Path(args.exe)
    shutil.copy(exe, out / "c" / exe.name.upper())
    state = pathlib.Path(args.state) if args.state else None
    if state:
        shutil.copy(state, out / "c" / state.name.upper())
    (out / "c" / "RUN.BAT").write_bytes(batch(exe.name.upper(), state.name.upper() if state else None).encode())
    configure(args.conf, out, args.cycles)
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable, __file__, str(exe), str(out),
           "--shot-every", str(args.shot_every), "--timeout", str(args.timeout), "--inner"]
    # xvfb-run -a can lose the race for a display number to another server starting at once.
    for attempt in range(3):
        rc = subprocess.run(cmd).returncode
        if rc == 0 and (out / "c" / "EXIT.TXT").exists():
            break
        time.sleep(1 + attempt)
    else:
        print("dosbox_run: the program did not run to its end in DOSBox; see dosbox.log", file=sys.stderr)
        return 1
    shutil.copy(out / "c" / "OUT.TXT", out / "out.txt")
    for name in ("BEFORE.TXT", "AFTER.TXT"):
        if (out / "c" / name).exists():
            shutil.copy(out / "c" / name, out / name.lower())
    (out / "exit.txt").write_text((out / "c" / "EXIT.TXT").read_text().strip() + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
