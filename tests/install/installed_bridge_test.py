#!/usr/bin/env python3
"""The installed quibobridge starts from the install tree as a user's shell
has it (no library path of the build): on its own it finds the real library
through its RUNPATH, and quibolink-sim runs it on the install tree's
simulator variant, where it serves its robots and stops them at SIGTERM.

    installed_bridge_test.py BINDIR"""
import os
import signal
import subprocess
import sys
import unittest

from private_bus import bus_of_its_own

BINDIR = None
WAIT = 30  # seconds, generous: the bridge listens to the bus for a second first


def user_environment():
    env = dict(os.environ, CYCLONEDDS_URI=bus_of_its_own())
    env.pop("LD_LIBRARY_PATH", None)
    return env


class InstalledBridge(unittest.TestCase):
    def test_quibobridge_starts_on_the_installed_library(self):
        run = subprocess.run([os.path.join(BINDIR, "quibobridge"), "--help"],
                             env=user_environment(), capture_output=True, text=True,
                             timeout=WAIT)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.stdout.startswith("usage: quibobridge "), run.stdout)

    def test_quibolink_sim_runs_the_bridge_on_the_simulator(self):
        bridge = subprocess.Popen(
            [os.path.join(BINDIR, "quibolink-sim"), os.path.join(BINDIR, "quibobridge"),
             "--station", "installed", "--robots", "11,22"],
            env=user_environment(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            first = bridge.stdout.readline()
            self.assertIn("station installed serves 2 robots", first)
        finally:
            bridge.send_signal(signal.SIGTERM)
            rest, _ = bridge.communicate(timeout=WAIT)
        self.assertEqual(bridge.returncode, 0, rest)
        self.assertIn("2 of 2 robots confirmed at rest", rest)


if __name__ == "__main__":
    BINDIR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
