#!/usr/bin/env python3
"""The curses demo end to end in a real terminal: tmux runs it on the
simulator variant of the library, the test types at it and reads the screen
back with capture-pane.

    e2e_tmux_test.py DEMO SIM_LIB_DIR

Robot 11 starts 65 mm in front of the arena's left wall, facing it, so its
front proximity sensors read only their offsets until it drives up to it."""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

DEMO = SIM_LIB = None
START_POSE = "11=100,700,180"
WAIT = 30  # seconds; generous, machines are shared


class Terminal:
    """One tmux server of its own, one 120x60 window running a command."""

    def __init__(self, workdir, command):
        self.socket = os.path.join(workdir, "tmux.sock")
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "120", "-y", "60", command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True,
                              capture_output=True, text=True).stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "0", *keys)

    def text(self, *keys):
        self.tmux("send-keys", "-t", "0", "-l", *keys)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "0", "-S", "-120")

    def wait_for(self, what, condition):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            screen = self.screen()
            found = condition(screen)
            if found:
                return found
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}; the screen:\n{self.screen()}")

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


def read(path):
    with open(path) as f:
        return f.read()


def numbers(line):
    return [int(n) for n in line.split()]


def last_status(screen):
    """The last complete status screen on the pane, as {robot: (prox, ground)}
    and the command lines, or None."""
    lines = screen.splitlines()
    ends = [i for i, line in enumerate(lines) if line.startswith("RGB LEDS:")]
    if not ends or ends[-1] < 43:
        return None
    block = lines[ends[-1] - 43:ends[-1] + 1]
    if not block[1].startswith("*** RECEPTION ROBOT0 ***"):
        return None
    robots = {r: (numbers(block[9 * r + 5]), numbers(block[9 * r + 8])) for r in range(4)}
    return {"robots": robots, "current": block[39], "speed": block[41], "wheels": block[42],
            "leds": block[43]}


def help_is_last(screen):
    lines = [line for line in screen.splitlines() if line.strip()]
    return bool(lines) and lines[-1].startswith("q: quit") and "*** HELP ***" in screen


class DemoInTmux(unittest.TestCase):
    def setUp(self):
        if shutil.which("tmux") is None:
            self.fail("tmux is not installed (scripts/deps/demo.list)")
        self.dir = tempfile.mkdtemp(prefix="quibodemo-e2e.")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.status_file = os.path.join(self.dir, "status")
        before, after = (os.path.join(self.dir, n) for n in ("stty-before", "stty-after"))
        self.stty_files = (before, after)
        env = {"LD_LIBRARY_PATH": SIM_LIB, "QUIBO_SIM_ROBOTS": START_POSE}
        assignments = " ".join(f"{k}={shlex.quote(v)}" for k, v in env.items())
        script = os.path.join(self.dir, "run.sh")
        with open(script, "w") as f:
            f.write(f"stty -g > {shlex.quote(before)}\n"
                    f"env {assignments} {shlex.quote(DEMO)}\n"
                    f"status=$?\n"
                    f"stty -g > {shlex.quote(after)}\n"
                    f"echo $status > {shlex.quote(self.status_file)}\n"
                    "sleep 600\n")
        self.term = Terminal(self.dir, "sh " + shlex.quote(script))
        self.addCleanup(self.term.close)

    def type_addresses(self, *answers):
        for i, answer in enumerate(answers):
            self.term.wait_for(f"prompt {i}",
                               lambda s, i=i: f"Insert the robot address {i}:" in s)
            self.term.text(answer)
            self.term.keys("Enter")

    def status(self, what, condition=lambda st: True):
        return self.term.wait_for(
            what, lambda s: (st := last_status(s)) is not None and condition(st) and st)

    def quit_and_check_exit(self):
        self.term.text("q")
        deadline = time.monotonic() + WAIT
        while not os.path.exists(self.status_file) or not read(self.status_file).strip():
            self.assertLess(time.monotonic(), deadline, "q did not end the demo")
            time.sleep(0.05)
        self.assertEqual(read(self.status_file).strip(), "0", "exit status")
        before, after = (read(p) for p in self.stty_files)
        self.assertEqual(after, before, "the terminal settings are restored")

    def test_drive_help_and_quit(self):
        self.type_addresses("11", "22", "33", "44")
        start = self.status("the first status screen")
        self.assertRegex(start["current"], r"^CURRENT ROBOT: id=0, addr=11$")
        self.assertLess(max(start["robots"][0][0]), 200, "robot 11 is not near the wall yet")

        for _ in range(4):
            self.term.text("+")
            time.sleep(0.05)
        self.status("speed +20", lambda st: re.match(r"speed to send: \+20\s*$", st["speed"]))

        # Holding the arrow key is a stream of key events at auto-repeat pace.
        driving = near_wall = None
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            self.term.keys("Up")
            time.sleep(0.04)
            st = last_status(self.term.screen())
            if st and re.match(r"left: \+20\s+right: \+20\s*$", st["wheels"]):
                driving = st
            if driving and st and max(st["robots"][0][0]) > 1000:
                near_wall = st
                break
        self.assertIsNotNone(driving, "the wheels never showed +20 while the arrow was held")
        self.assertIsNotNone(near_wall, "robot 11's front sensors never rose as it drove")
        self.status("the wheels stopping after the key",
                    lambda st: re.match(r"left:  \+0\s+right:  \+0\s*$", st["wheels"]))

        self.term.text("h")
        self.term.wait_for("the help screen", help_is_last)
        time.sleep(0.3)
        self.assertTrue(help_is_last(self.term.screen()), "the help screen stays open")
        self.term.text("h")
        self.term.wait_for("the status screen after help",
                           lambda s: not help_is_last(s) and last_status(s))
        self.quit_and_check_exit()

    def test_a_word_at_the_first_prompt_leaves_all_addresses_zero(self):
        # Nothing more is typed: the other three prompts must not wait.
        self.type_addresses("hello")
        for robot in "0123":
            self.term.text(robot)
            self.status(f"robot {robot} current", lambda st, r=robot: re.match(
                rf"^CURRENT ROBOT: id={r}, addr=0$", st["current"]))
        self.quit_and_check_exit()


if __name__ == "__main__":
    DEMO, SIM_LIB = (os.path.abspath(p) for p in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
