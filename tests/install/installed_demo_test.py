#!/usr/bin/env python3
"""The installed demo starts from the install tree: quibodemo on its own
finds the real library through its RUNPATH, and quibolink-sim runs it on the
install tree's simulator variant. tmux gives each a terminal.

    installed_demo_test.py BINDIR"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BINDIR = None
WAIT = 30  # seconds; generous, machines are shared
# Robot 11 stands with its two inner ground sensors on a dark line.
SCENE = """table 1200 800
walls left bottom top
line 300 100 300 700 20
robot 11 300 400 90
join off
"""


class Terminal:
    """A tmux server of its own running one command in a 120x60 window."""

    def __init__(self, workdir, command):
        self.socket = os.path.join(workdir, "tmux.sock")
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "120", "-y", "60", command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True,
                              capture_output=True, text=True).stdout

    def type(self, text):
        self.tmux("send-keys", "-t", "0", "-l", text)

    def wait_for(self, what, condition):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            found = condition(self.tmux("capture-pane", "-p", "-t", "0"))
            if found:
                return found
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}:\n"
                             + self.tmux("capture-pane", "-p", "-t", "0"))

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


def robot0_ground(screen):
    """The four ground readings of robot 0 on a status screen, or None."""
    lines = screen.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("*** RECEPTION ROBOT0 ***") and i + 7 < len(lines):
            values = lines[i + 7].split()
            if lines[i + 5].startswith("GROUND") and len(values) == 4:
                return [int(v) for v in values]
    return None


class InstalledDemo(unittest.TestCase):
    def run_demo(self, program, readings):
        """Starts program in tmux, types four addresses, waits for a status
        screen (with readings of robot 0, if asked) and returns robot 0's
        ground readings on it, then quits with q and checks the exit status."""
        workdir = tempfile.mkdtemp(prefix="quibo-installed-demo.")
        self.addCleanup(shutil.rmtree, workdir, True)
        status_file = os.path.join(workdir, "status")
        scene = os.path.join(workdir, "scene.txt")
        with open(scene, "w") as f:
            f.write(SCENE)
        # Only what a user's shell has: no library path of the build.
        command = (f"env -u LD_LIBRARY_PATH QUIBO_SIM_SCENE={shlex.quote(scene)} "
                   f"{shlex.quote(program)}; "
                   f"echo $? > {shlex.quote(status_file)}; sleep 600")
        term = Terminal(workdir, command)
        self.addCleanup(term.close)
        for i, address in enumerate(("11", "22", "33", "44")):
            term.wait_for(f"prompt {i}", lambda s, i=i: f"Insert the robot address {i}:" in s)
            term.type(address)
            term.tmux("send-keys", "-t", "0", "Enter")
        ground = term.wait_for("a status screen",
                               lambda s: (g := robot0_ground(s)) and (any(g) or not readings) and g)
        term.type("q")
        deadline = time.monotonic() + WAIT
        while not (os.path.exists(status_file) and open(status_file).read().strip()):
            self.assertLess(time.monotonic(), deadline, "q did not end the demo")
            time.sleep(0.05)
        self.assertEqual(open(status_file).read().strip(), "0", "exit status")
        return ground

    def test_quibodemo_starts_on_the_installed_library(self):
        self.run_demo(os.path.join(BINDIR, "quibodemo"), readings=False)

    def test_quibolink_sim_runs_the_demo_on_the_simulator(self):
        ground = self.run_demo(os.path.join(BINDIR, "quibolink-sim"), readings=True)
        light, dark = [g for i, g in enumerate(ground) if i in (0, 3)], ground[1:3]
        self.assertTrue(all(g > 600 for g in light) and all(g < 400 for g in dark),
                        f"robot 11 on the line reads {ground}")


if __name__ == "__main__":
    if shutil.which("tmux") is None:
        sys.exit("tmux is not installed (scripts/deps/demo.list)")
    BINDIR = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
