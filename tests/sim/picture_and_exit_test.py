#!/usr/bin/env python3
"""Programs on the drop-in simulator library, seen from outside: the picture
file while the link runs and after it, and programs that return from main
with the link still up.

    picture_and_exit_test.py DRIVE_AND_EXIT SIM_LIB_DIR [unittest arguments]

DRIVE_AND_EXIT drives ROBOTS robots for MILLISECONDS, then stops the link or
not (tests/sim/drive-and-exit.c)."""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

PROGRAM = SIM_LIB = None
SVG = "{http://www.w3.org/2000/svg}"
RUN_TEXT = re.compile(r"^(\d+) robots?, (\d+\.\d) s simulated$")
ROBOT_DIAMETER_MM = 70  # the picture's unit is the millimetre
WAIT = 30  # seconds a single run may take; machines are shared


def environment(**settings):
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUIBO_SIM_")}
    env["LD_LIBRARY_PATH"] = SIM_LIB
    env.update(settings)
    return env


def parse(path):
    """The picture as an element tree; fails the test unless it is well-formed."""
    with open(path, "rb") as f:
        return ET.fromstring(f.read())


def run_text(root):
    """(robots, seconds) from the visible run line of the legend."""
    for text in root.iter(SVG + "text"):
        if text.get("id") == "run":
            m = RUN_TEXT.match(text.text or "")
            if m:
                return int(m.group(1)), float(m.group(2))
    return None


def legend(root):
    for group in root.iter(SVG + "g"):
        if group.get("id") == "legend":
            return group
    raise AssertionError("the picture has no legend")


def on_table(root, tag, cls):
    """The elements of this class drawn on the table, the legend's keys left out."""
    keys = set(legend(root).iter())
    return [e for e in root.iter(SVG + tag) if e.get("class") == cls and e not in keys]


class PictureFile(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quibo-picture.")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.svg = os.path.join(self.dir, "run.svg")

    def leftovers(self):
        return sorted(set(os.listdir(self.dir)) - {"run.svg"})

    def test_the_picture_is_replaced_whole_while_the_link_runs(self):
        program = subprocess.Popen([PROGRAM, "20", "3500", "stop"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env=environment(QUIBO_SIM_SVG=self.svg))
        seen = []
        deadline = time.monotonic() + WAIT
        while program.poll() is None and time.monotonic() < deadline:
            if os.path.exists(self.svg):
                # Every version on disk is a whole document: never a partial write.
                seen.append(run_text(parse(self.svg)))
            time.sleep(0.02)
        _, err = program.communicate(timeout=WAIT)
        self.assertEqual(program.returncode, 0, err)
        self.assertEqual(err, b"")
        times = sorted({t for _, t in filter(None, seen)})
        self.assertGreaterEqual(len(times), 2, f"pictures seen while running: {seen[:3]}...")
        self.assertNotIn(None, seen, "a picture without its run line")
        final = run_text(parse(self.svg))
        self.assertEqual(final[0], 20)
        self.assertGreater(final[1], times[-1] - 0.05, "the stop writes the latest state")
        self.assertEqual(self.leftovers(), [])

    def test_a_hundred_robots_in_a_program_that_never_stops_the_link(self):
        done = subprocess.run([PROGRAM, "100", "1500", "no-stop"], capture_output=True,
                              timeout=WAIT, env=environment(QUIBO_SIM_SVG=self.svg))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"")
        root = parse(self.svg)
        self.assertEqual(root.tag, SVG + "svg")
        robots, seconds = run_text(root)
        self.assertEqual(robots, 100)
        self.assertGreater(seconds, 1.0, "the picture of the end of the run, not of its start")
        keys = [t.text for t in legend(root).iter(SVG + "text")]
        for key in ("wall", "dark line on the floor", "table's edge, no wall",
                    "where a robot started", "its path, one colour a robot",
                    "robot: body in its LED colour", "200 mm"):
            self.assertIn(key, keys)
        labels = [t.text for t in on_table(root, "text", "label")]
        self.assertEqual(sorted(labels), sorted(str(1000 + i) for i in range(100)))
        starts = [(float(c.get("cx")), float(c.get("cy"))) for c in on_table(root, "circle", "start")]
        self.assertEqual(len(starts), 100)
        for i, a in enumerate(starts):
            for b in starts[i + 1:]:
                self.assertGreaterEqual(math.dist(a, b), ROBOT_DIAMETER_MM,
                                        f"start discs at {a} and {b} overlap")
        self.assertEqual(self.leftovers(), [])


class EndingWithoutStop(unittest.TestCase):
    # QUIBO_EXIT_RUNS: fewer where each run is slow (ThreadSanitizer).
    RUNS = int(os.environ.get("QUIBO_EXIT_RUNS", "150"))

    def test_every_run_ends_cleanly(self):
        # With ASan, a use of freed memory at exit is reported on standard
        # error, or hangs the program while it reports: either fails here.
        with tempfile.TemporaryDirectory(prefix="quibo-exit.") as d:
            for run in range(self.RUNS):
                settings = {"QUIBO_SIM_SVG": os.path.join(d, "run.svg")} if run % 2 else {}
                try:
                    done = subprocess.run([PROGRAM, "100", "20", "no-stop"], capture_output=True,
                                          timeout=WAIT, env=environment(**settings))
                except subprocess.TimeoutExpired:
                    self.fail(f"run {run} did not end")
                self.assertEqual((done.returncode, done.stderr.decode(errors="replace")[:2000]),
                                 (0, ""), f"run {run}")


if __name__ == "__main__":
    PROGRAM, SIM_LIB = (os.path.abspath(p) for p in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
