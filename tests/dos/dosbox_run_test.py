#!/usr/bin/env python3
"""The DOSBox harness leaves nothing running, however a run ends: it times out, DOSBox shows no
window, the harness is interrupted, or whatever started it dies.

A stand-in for DOSBox, first on PATH, plays a DOSBox that hangs: it ignores SIGTERM, opens a
window named DOSBox (xmessage) and starts the sound recording the harness waits for, or opens no
window at all. It notes its own process id and the Xvfb server's, which must both be gone when the
harness has ended. Exit code 77 when xvfb-run, xauth, xdotool or xmessage is missing.
"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HARNESS = pathlib.Path(__file__).resolve().parent / "dosbox_run.py"

FAKE_DOSBOX = r'''#!/usr/bin/env python3
import os, pathlib, signal, sys
conf = pathlib.Path(sys.argv[sys.argv.index("-conf") + 1])
shots = next(l.split("=", 1)[1] for l in conf.read_text().splitlines() if l.startswith("captures="))
display = os.environ["DISPLAY"].lstrip(":").split(".")[0]
xvfb = pathlib.Path(f"/tmp/.X{display}-lock").read_text().strip()
pathlib.Path(os.environ["FAKE_PIDS"]).write_text(f"{os.getpid()} {xvfb}\n")
signal.signal(signal.SIGTERM, signal.SIG_IGN)
if os.environ["FAKE_WINDOW"] == "yes":
    pathlib.Path(shots, "rec.wav").write_bytes(b"")
    os.execvp("xmessage", ["xmessage", "-title", "DOSBox", "hung"])
while True:
    signal.pause()
'''


def alive(pid):
    try:
        state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return False
    return state != "Z"


class HarnessEndsWhatItStarted(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="velquist-dosbox-run-"))
        bin_dir = self.dir / "bin"
        bin_dir.mkdir()
        fake = bin_dir / "dosbox"
        fake.write_text(FAKE_DOSBOX)
        fake.chmod(0o755)
        (self.dir / "PROGRAM.EXE").write_bytes(b"MZ")
        self.pids = self.dir / "pids.txt"
        self.env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", FAKE_PIDS=str(self.pids),
                        # The caller's drivers, which the harness must not take for DOSBox's.
                        SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def harness(self, window, timeout, **popen):
        cmd = [sys.executable, str(HARNESS), str(self.dir / "PROGRAM.EXE"), str(self.dir / "out"),
               "--timeout", str(timeout)]
        return subprocess.Popen(cmd, env=dict(self.env, FAKE_WINDOW=window), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, **popen)

    def started(self, seconds=20):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.pids.exists() and len(self.pids.read_text().split()) == 2:
                return [int(p) for p in self.pids.read_text().split()]
            time.sleep(0.05)
        self.fail("the stand-in for DOSBox never started")

    def assertAllGone(self, pids, within=1.0):
        end = time.monotonic() + within
        while any(alive(p) for p in pids) and time.monotonic() < end:
            time.sleep(0.05)
        left = [p for p in pids if alive(p)]
        for p in left:
            os.kill(p, signal.SIGKILL)
        self.assertEqual(left, [], "DOSBox and Xvfb, in that order, left running")

    def test_a_run_that_ends_badly_ends_dosbox_and_xvfb(self):
        cases = [
            ("the program runs past the timeout", "yes", "DOSBox still running at the time limit"),
            ("DOSBox shows no window", "no", "no DOSBox window appeared"),
        ]
        for what, window, said in cases:
            with self.subTest(what):
                if self.pids.exists():
                    self.pids.unlink()
                start = time.monotonic()
                proc = self.harness(window, timeout=6)
                pids = self.started()
                _, err = proc.communicate(timeout=30)
                self.assertEqual(proc.returncode, 1, err)
                self.assertIn(said, err)
                self.assertLess(time.monotonic() - start, 6 + 8, "the timeout bounds the whole run")
                self.assertAllGone(pids)

    def test_an_interrupted_harness_ends_dosbox_and_xvfb(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal.Signals(sig).name):
                if self.pids.exists():
                    self.pids.unlink()
                proc = self.harness("yes", timeout=60)
                pids = self.started()
                time.sleep(1)
                proc.send_signal(sig)
                proc.communicate(timeout=15)
                self.assertEqual(proc.returncode, 128 + sig)
                self.assertAllGone(pids)

    def test_a_harness_whose_caller_dies_ends_dosbox_and_xvfb(self):
        # The caller is a shell that waits for the harness, as a test's popen does; SIGKILL gives
        # it no chance to pass anything on.
        cmd = [sys.executable, str(HARNESS), str(self.dir / "PROGRAM.EXE"), str(self.dir / "out"), "--timeout", "60"]
        caller = subprocess.Popen(["sh", "-c", '"$@" & wait', "sh", *cmd], env=dict(self.env, FAKE_WINDOW="yes"),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pids = self.started()
        caller.kill()
        caller.wait()
        self.assertAllGone(pids, within=5)


if __name__ == "__main__":
    missing = [t for t in ("xvfb-run", "xauth", "xdotool", "xmessage") if not shutil.which(t)]
    if missing:
        print(f"SKIPPED: {', '.join(missing)} not installed (scripts/setup --tests installs them)")
        sys.exit(77)
    unittest.main()
