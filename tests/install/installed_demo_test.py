#!/usr/bin/env python3
"""The installed demo starts from the install tree: quibodemo on its own
finds the real library through its RUNPATH, and quibolink-sim runs it on the
install tree's simulator variant. tmux gives each a terminal.

    installed_demo_test.py BINDIR"""
import os
import shlex
import shutil
import sys
import tempfile
import time
import unittest

# The demo's own end-to-end test has the terminal in tmux.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
from e2e_tmux_test import WAIT, Terminal  # noqa: E402

BINDIR = None
# Robot 11 stands with its two inner ground sensors on a dark line.
SCENE = """table 1200 800
walls left bottom top
line 300 100 300 700 20
robot 11 300 400 90
join off
"""


def robot0_ground(lines):
    """The four ground readings of robot 0 on a status screen (its rows), or None."""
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
        term = Terminal(workdir, command, 100, 50)
        self.addCleanup(term.close)
        for i, address in enumerate(("11", "22", "33", "44")):
            term.wait_for(f"prompt {i}", lambda s, i=i: f"Insert the robot address {i}:" in "\n".join(s))
            term.text(address)
            term.keys("Enter")
        ground = term.wait_for("a status screen",
                               lambda s: (g := robot0_ground(s)) and (any(g) or not readings) and g)
        term.text("q")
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
