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
TIMEOUT bounds the whole run, its retries included.

However it ends (the program's end, a timeout, a failure, SIGINT, SIGTERM or SIGHUP, or the death
of whatever started it), it ends the DOSBox it started and the Xvfb around it: both run in a
process group of their own, which it ends with SIGTERM and then SIGKILL.
"""
import argparse
import atexit
import ctypes
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time

SKIP = 77
# How long a process group has to end on SIGTERM before it gets SIGKILL.
GRACE_SECONDS = 2.0
PR_SET_PDEATHSIG = 1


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


def die_with_parent():
    """In a child before it runs its program: the kernel sends it SIGKILL if this process dies."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def end_group(proc):
    """Ends `proc`'s process group: SIGTERM, a grace period while any member lives, then SIGKILL.
    A signal that comes meanwhile waits until the group is gone."""
    signals = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}
    signal.pthread_sigmask(signal.SIG_BLOCK, signals)
    try:
        stop_group(proc)
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, signals)


def stop_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        proc.wait()
        return
    deadline = time.monotonic() + GRACE_SECONDS
    while time.monotonic() < deadline:
        proc.poll()
        try:
            os.killpg(proc.pid, 0)
        except ProcessLookupError:
            break
        time.sleep(0.05)
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


def exit_on_signals():
    """SIGINT, SIGTERM and SIGHUP end this process through its finally blocks and atexit."""
    def leave(signum, _frame):
        raise SystemExit(128 + signum)
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, leave)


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
    exit_on_signals()
    out = pathlib.Path(args.out)
    # The drivers are the harness's own, whatever the caller's environment holds: X11 for the
    # window that xdotool drives, the disk for the sound.
    env = dict(os.environ, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(out / "sound.raw"),
               # SDL 1.2's disk driver waits this long between buffers: one 1024-frame buffer at
               # 44,100 Hz, so that the sound is taken at the pace it is made.
               SDL_DISKAUDIODELAY="23")
    drive = out / "c"
    cmd = ["dosbox", "-conf", str(out / "dosbox.conf"), "-c", f"mount c {drive}", "-c", "c:", "-c", "RUN.BAT"]
    start = time.monotonic()

    def left():
        return args.timeout - (time.monotonic() - start)
    with open(out / "dosbox.log", "w") as log:
        proc = subprocess.Popen(cmd, env=env, stdout=log, stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        try:
            return drive_dosbox(args, out, proc, start, left)
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.wait()


def drive_dosbox(args, out, proc, start, left):
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--name", "DOSBox"], capture_output=True,
                               text=True, timeout=max(1.0, min(30.0, left())))
        window = found.stdout.split()[0] if found.stdout.split() else None
    except subprocess.TimeoutExpired:
        window = None
    if not window:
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
        print("dosbox_run: DOSBox did not start its sound recording", file=sys.stderr)
        return 1
    key(window, "space")
    asked = []
    next_shot = args.shot_every
    while proc.poll() is None:
        if left() < 0:
            print("dosbox_run: DOSBox still running at the time limit", file=sys.stderr)
            return 1
        now = time.monotonic() - start
        if args.shot_every and now >= next_shot:
            key(window, "ctrl+F5")
            asked.append(now)
            next_shot += args.shot_every
        time.sleep(0.02)
    (out / "shots.txt").write_text("".join(f"{t:.3f}\n" for t in asked))
    (out / "seconds.txt").write_text(f"{time.monotonic() - start:.3f}\n")
    return 0


def run_group(cmd, deadline):
    """CMD (xvfb-run and all it starts) in a process group of its own that no way out of here leaves
    running; its exit code, or None when it ran out of time."""
    parent = os.getppid()
    proc = subprocess.Popen(cmd, start_new_session=True)
    atexit.register(end_group, proc)
    try:
        while proc.poll() is None:
            # Past the inner run's own limit by the grace period, or orphaned: give up.
            if time.monotonic() > deadline + GRACE_SECONDS or os.getppid() != parent:
                return None
            time.sleep(0.05)
        return proc.returncode
    finally:
        end_group(proc)
        atexit.unregister(end_group)


def run_under_xvfb(args, exe, out, deadline):
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable, __file__, str(exe), str(out),
           "--shot-every", str(args.shot_every), "--timeout", str(max(1.0, deadline - time.monotonic())), "--inner"]
    return run_group(cmd, deadline)


def prepare(out_arg):
    """The run's folder, emptied, with its DOS drive c and DOSBox's capture folder shots; None,
    said so, where a tool the run needs is missing."""
    missing = [tool for tool in ("dosbox", "xvfb-run", "xdotool") if not shutil.which(tool)]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (scripts/setup installs them)")
        return None
    out = pathlib.Path(out_arg).resolve()
    shutil.rmtree(out, ignore_errors=True)
    (out / "c").mkdir(parents=True)
    (out / "shots").mkdir()
    return out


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
    exit_on_signals()
    deadline = time.monotonic() + args.timeout

    out = prepare(args.out)
    if out is None:
        return SKIP
    exe = pathlib.Path(args.exe)
    shutil.copy(exe, out / "c" / exe.name.upper())
    state = pathlib.Path(args.state) if args.state else None
    if state:
        shutil.copy(state, out / "c" / state.name.upper())
    (out / "c" / "RUN.BAT").write_bytes(batch(exe.name.upper(), state.name.upper() if state else None).encode())
    configure(args.conf, out, args.cycles)
    # xvfb-run -a can lose the race for a display number to another server starting at once.
    for attempt in range(3):
        rc = run_under_xvfb(args, exe, out, deadline)
        if rc == 0 and (out / "c" / "EXIT.TXT").exists():
            break
        if rc is None or attempt == 2 or time.monotonic() + 1 + attempt >= deadline:
            print("dosbox_run: the program did not run to its end in DOSBox" +
                  (f" in {args.timeout:g} s" if rc is None else "") + "; see dosbox.log", file=sys.stderr)
            return 1
        time.sleep(1 + attempt)
    shutil.copy(out / "c" / "OUT.TXT", out / "out.txt")
    for name in ("BEFORE.TXT", "AFTER.TXT"):
        if (out / "c" / name).exists():
            shutil.copy(out / "c" / name, out / name.lower())
    (out / "exit.txt").write_text((out / "c" / "EXIT.TXT").read_text().strip() + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
