#!/usr/bin/env python3
"""The curses demo end to end in a real terminal: tmux runs it on the
simulator variant of the library, the test types at it and reads the visible
screen back with capture-pane.

    e2e_tmux_test.py DEMO SIM_LIB_DIR

Robot 11 starts 65 mm in front of the arena's left wall, facing it, so its
front proximity sensors read only their offsets until it drives up to it."""
import math
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

DEMO = SIM_LIB = None
START_POSE = "11=100,700,180"
WAIT = 30  # seconds; generous, machines are shared
NUMBER = r"-?\d+"

# Every line of the status screen as the pane shows it (tabs as blanks,
# trailing blanks dropped), anchored at both ends: a line with anything of an
# earlier pass left in it does not match. A robot's block, with its heading
# put in; then the command block and the link's line.
ROBOT_BLOCK = [r"\*{24}", None, r"\*{24}", r"PROXIMITY",
               r"Prox0 +Prox1 +Prox2 +Prox3 +Prox4 +Prox5 +Prox6 +Prox7",
               r" *" + r" +".join([NUMBER] * 8), r"GROUND", r"ground0 +ground1 +ground2 +ground3",
               r" *" + r" +".join([NUMBER] * 4)]
HEADINGS = [r"\*\*\* RECEPTION ROBOT0 \*\*\* +Press h for help"] + [
    rf"\*\*\* RECEPTION ROBOT{r} \*\*\*" for r in (1, 2, 3)]
ROBOT_LINES = [[re.compile(f"^{HEADINGS[r] if p is None else p}$") for p in ROBOT_BLOCK]
               for r in range(4)]
COMMAND_LINES = [re.compile(f"^{p}$") for p in [
    r"\*{28}", r"\*\*\* TRANSFER robot <- pc \*\*\*", r"\*{28}",
    r"CURRENT ROBOT: id=[0-3], addr=\d+", r"SPEED", r"speed to send: +[+-]\d+",
    r"left: +[+-]\d+ +right: +[+-]\d+", r"RGB LEDS: r: +\d+ +g: +\d+ +b: +\d+",
    r"LINK: .+"]]

# The help screen's rows, from the fixture the C++ screen tests read too.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "help-screen.txt")) as fixture:
    HELP_LINES = [row.rstrip("\n") for row in fixture]
while HELP_LINES[0].startswith("#"):
    del HELP_LINES[0]
assert len(HELP_LINES) == 30
HELP_PAGE_LINE = re.compile(r"^-- lines (\d+)-(\d+) of 30: Up/Down, PgUp/PgDn or space to "
                            r"scroll, h to close --$")

# The simulator's robots move 1.25 mm/s per speed unit.
MM_PER_S_PER_SPEED = 1.25


class Terminal:
    """One tmux server of its own, one window of the given size running a command."""

    def __init__(self, workdir, command, columns, rows):
        self.socket = os.path.join(workdir, "tmux.sock")
        self.rows = rows
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(columns), "-y", str(rows),
                  command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True,
                              capture_output=True, text=True).stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "0", *keys)

    def text(self, *keys):
        self.tmux("send-keys", "-t", "0", "-l", *keys)

    def screen(self):
        """The visible rows only, one string each."""
        rows = self.tmux("capture-pane", "-p", "-t", "0").split("\n")
        return (rows + [""] * self.rows)[:self.rows]

    def wait_for(self, what, condition):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            found = condition(self.screen())
            if found:
                return found
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}; the screen:\n" +
                             "\n".join(self.screen()))

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


def read(path):
    with open(path) as f:
        return f.read()


def numbers(line):
    return [int(n) for n in line.split()]


def matches_block(rows, at, patterns):
    return at + len(patterns) <= len(rows) and all(
        p.match(row) for p, row in zip(patterns, rows[at:at + len(patterns)]))


def status_now(rows):
    """The status screen on the pane as {robot: (prox, ground)} for the robots
    in view, its command lines and the link's line, or None unless the pane
    shows exactly one pass of it from the top: robot blocks in order, the
    command block, the link's line, then only empty rows."""
    robots, at = {}, 0
    for r in range(4):
        if matches_block(rows, at, ROBOT_LINES[r]):
            robots[r] = (numbers(rows[at + 5]), numbers(rows[at + 8]))
            at += len(ROBOT_BLOCK)
    if not robots or not matches_block(rows, at, COMMAND_LINES):
        return None
    if any(row.strip() for row in rows[at + len(COMMAND_LINES):]):
        return None
    return {"robots": robots, "current": rows[at + 3], "speed": rows[at + 5],
            "wheels": rows[at + 6], "leds": rows[at + 7], "link": rows[at + 8]}


def help_now(rows):
    """The help lines on the pane as (first, last), 1-based, or None unless
    the pane shows exactly the help screen: all of it from the top, or a page
    of it with the paging line below."""
    text_rows = len(HELP_LINES)
    if len(rows) > text_rows:
        if rows[:text_rows] == HELP_LINES and not any(r.strip() for r in rows[text_rows:]):
            return (1, text_rows)
        return None
    paging = HELP_PAGE_LINE.match(rows[-1])
    if not paging:
        return None
    first, last = int(paging.group(1)), int(paging.group(2))
    if last - first + 1 != len(rows) - 1 or rows[:-1] != HELP_LINES[first - 1:last]:
        return None
    return (first, last)


def robot_positions(picture):
    """{address: (x, y)} of the robots in the simulator's picture, in mm, and
    the simulated time it shows, from its labels and its title."""
    root = ET.parse(picture).getroot()
    svg = "{http://www.w3.org/2000/svg}"
    positions = {int(t.text): (float(t.get("x")), float(t.get("y")))
                 for t in root.iter(svg + "text") if t.get("class") == "label"}
    title = root.find(svg + "title").text
    return positions, float(re.search(r"after ([\d.]+) s", title).group(1))


class DemoInTmux(unittest.TestCase):
    COLUMNS, ROWS = 100, 50

    def setUp(self):
        if shutil.which("tmux") is None:
            self.fail("tmux is not installed (scripts/deps/demo.list)")
        self.dir = tempfile.mkdtemp(prefix="quibodemo-e2e.")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def start(self, columns=None, rows=None, **settings):
        self.status_file = os.path.join(self.dir, "status")
        self.pid_file = os.path.join(self.dir, "pid")
        before, after = (os.path.join(self.dir, n) for n in ("stty-before", "stty-after"))
        self.stty_files = (before, after)
        env = {"LD_LIBRARY_PATH": SIM_LIB, "QUIBO_SIM_ROBOTS": START_POSE, **settings}
        assignments = " ".join(f"{k}={shlex.quote(v)}" for k, v in env.items())
        demo = f"echo $$ > {shlex.quote(self.pid_file)}; exec env {assignments} {shlex.quote(DEMO)}"
        script = os.path.join(self.dir, "run.sh")
        with open(script, "w") as f:
            # Ctrl-C goes to the whole foreground group: this script notes it
            # and goes on (the demo gets the default action back at its exec).
            f.write("trap : INT\n"
                    f"stty -g > {shlex.quote(before)}\n"
                    f"sh -c {shlex.quote(demo)}\n"
                    f"status=$?\n"
                    f"stty -g > {shlex.quote(after)}\n"
                    f"echo $status > {shlex.quote(self.status_file)}\n"
                    "sleep 600\n")
        self.term = Terminal(self.dir, "sh " + shlex.quote(script), columns or self.COLUMNS,
                             rows or self.ROWS)
        self.addCleanup(self.term.close)

    def type_addresses(self, *answers):
        for i, answer in enumerate(answers):
            self.term.wait_for(f"prompt {i}", lambda s, i=i: any(
                f"Insert the robot address {i}:" in row for row in s))
            self.term.text(answer)
            self.term.keys("Enter")

    def status(self, what, condition=lambda st: True):
        return self.term.wait_for(
            what, lambda s: (st := status_now(s)) is not None and condition(st) and st)

    def exit_status(self):
        deadline = time.monotonic() + WAIT
        while not os.path.exists(self.status_file) or not read(self.status_file).strip():
            self.assertLess(time.monotonic(), deadline, "the demo did not end")
            time.sleep(0.05)
        return int(read(self.status_file))

    def assert_ended(self, status):
        self.assertEqual(self.exit_status(), status, "exit status")
        before, after = (read(p) for p in self.stty_files)
        self.assertEqual(after, before, "the terminal settings are restored")

    def press(self, key, times=1):
        for _ in range(times):
            self.term.text(key)
            time.sleep(0.05)

    def test_drive_help_and_quit(self):
        self.start()
        self.type_addresses("11", "22", "33", "44")
        start = self.status("the first status screen")
        self.assertRegex(start["current"], r"^CURRENT ROBOT: id=0, addr=11$")
        self.assertLess(max(start["robots"][0][0]), 200, "robot 11 is not near the wall yet")

        self.press("+", 4)
        self.status("speed +20", lambda st: re.match(r"speed to send: \+20$", st["speed"]))
        self.press("r", 3)
        self.status("red 3", lambda st: re.match(r"RGB LEDS: r: +3 +g: +0 +b: +0$", st["leds"]))

        # Holding the arrow key is a stream of key events at auto-repeat pace.
        driving = near_wall = None
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            self.term.keys("Up")
            time.sleep(0.04)
            st = status_now(self.term.screen())
            if st and re.match(r"left: \+20 +right: \+20$", st["wheels"]):
                driving = st
            if driving and st and max(st["robots"][0][0]) > 1000:
                near_wall = st
                break
        self.assertIsNotNone(driving, "the wheels never showed +20 while the arrow was held")
        self.assertIsNotNone(near_wall, "robot 11's front sensors never rose as it drove")
        stopped = self.status("the wheels stopping after the key",
                              lambda st: re.match(r"left: +\+0 +right: +\+0$", st["wheels"]))
        self.assertGreater(max(stopped["robots"][0][0]), 1000, "at the wall, read this pass")
        self.assertRegex(stopped["speed"], r"\+20$")

        self.press("2")
        self.status("robot 2 current", lambda st: st["current"] == "CURRENT ROBOT: id=2, addr=33")

        self.term.text("h")
        self.term.wait_for("the help screen alone", help_now)
        time.sleep(0.3)
        self.assertTrue(help_now(self.term.screen()), "the help screen stays open")
        self.term.text("h")
        self.status("the status screen alone after help")
        self.term.text("q")
        self.assert_ended(0)

    def test_a_small_terminal_keeps_the_current_robot_in_view(self):
        self.start(80, 24)
        self.type_addresses("11", "22", "33", "44")
        self.term.wait_for("the notice", lambda s: any(
            "The status screen needs 45 rows; this terminal has 24." in row for row in s))
        first = self.status("the status screen")
        self.assertEqual(list(first["robots"]), [0], "robot 0 with its heading and readings")
        self.assertEqual(first["current"], "CURRENT ROBOT: id=0, addr=11")
        self.assertRegex(first["link"], r"^LINK: running \| robot 0 quality ")
        self.press("+", 3)
        self.press("b", 2)
        self.press("1")
        st = self.status("the current values", lambda st: st["current"].endswith("id=1, addr=22")
                         and st["speed"] == "speed to send: +15"
                         and re.match(r"RGB LEDS: r: +0 +g: +0 +b: +2$", st["leds"]))
        self.assertEqual(list(st["robots"]), [1])
        self.assertRegex(st["wheels"], r"left: +\+0 +right: +\+0$")
        self.assertRegex(st["link"], r"^LINK: running \| robot 1 quality ")

        # The help screen pages: every one of its lines can be read.
        self.term.text("h")
        seen = set()
        page = self.term.wait_for("the first page of the help screen", help_now)
        self.assertEqual(page, (1, 23))
        for keys, wanted in ((["Down"], (2, 24)), (["NPage"], (8, 30)), (["Up"], (7, 29)),
                             (["PPage"], (1, 23)), (["Space"], (8, 30))):
            seen.update(range(page[0], page[1] + 1))
            self.term.keys(*keys)
            page = self.term.wait_for(f"help lines {wanted}", lambda s, w=wanted: help_now(s) == w
                                      and w)
        seen.update(range(page[0], page[1] + 1))
        self.assertEqual(seen, set(range(1, 31)))
        self.term.text("h")
        self.status("the status screen after help")
        self.term.text("q")
        self.assert_ended(0)

    def skip_notice(self):
        """On a terminal too small for the whole status screen, a key ends the
        notice at start (the key itself does nothing)."""
        if self.term.rows < 45:
            self.term.wait_for("the notice", lambda s: any(
                row.startswith("The status screen needs 45 rows") for row in s))
            self.term.text("x")

    def picture_after(self, picture, simulated_s):
        """The robots' positions in the first picture the simulator writes of
        a moment after simulated_s, and the moment."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if os.path.exists(picture):
                positions, at = robot_positions(picture)
                if at > simulated_s:
                    return positions, at
            time.sleep(0.05)
        raise AssertionError(f"no picture after {simulated_s} s of simulated time")

    def fresh_picture(self, picture):
        """The next picture the simulator writes, read just after it is
        written: its positions, its moment and when it was read (the test's
        clock), which ties the simulated clock to the test's."""
        _, at = self.picture_after(picture, -1)
        positions, at = self.picture_after(picture, at)
        return positions, at, time.monotonic()

    def assert_stops_within(self, picture, address, rest, driving):
        """Robot address, at rest in the fresh picture rest just before it was
        driven at speed 50 (driving: for how long, and when the key that ended
        it was sent), stops within 200 ms of that key and stays stopped, as
        the first picture of a moment well past those 200 ms and the one after
        it show. Returns the last picture read."""
        driven_s, key_sent = driving
        rest_positions, rest_at, rest_read = rest
        stopped, at = self.picture_after(picture, rest_at + (key_sent - rest_read) + 0.25)
        again = self.picture_after(picture, at)
        moved = math.dist(rest_positions[address], stopped[address])
        speed = 50 * MM_PER_S_PER_SPEED
        self.assertGreater(moved, 0.5 * speed * driven_s, f"robot {address} was driven")
        self.assertLess(moved, speed * (driven_s + 0.2) + 2,
                        f"robot {address} stopped within 200 ms of the key")
        self.assertLess(math.dist(stopped[address], again[0][address]), 0.5,
                        f"robot {address} stays stopped")
        return again

    def drive_then(self, key):
        """Drives the current robot forward with a stream of arrow keys for
        half a second, the last one sent together with key. Returns how long
        it was driven and when the last keys were sent."""
        started = time.monotonic()
        while time.monotonic() - started < 0.5:
            self.term.keys("Up")
            time.sleep(0.04)
        sent = time.monotonic()
        self.term.keys("Up", key)
        return sent - started, sent

    def check_help_and_a_change_of_robot_stop_the_robot(self, columns, rows):
        picture = os.path.join(self.dir, "run.svg")
        self.start(columns, rows, QUIBO_SIM_SVG=picture)
        self.type_addresses("11", "22", "33", "44")
        self.skip_notice()
        self.status("the status screen")
        self.press("1")
        self.press("+", 10)
        self.status("robot 1 at speed +50", lambda st: st["current"].endswith("id=1, addr=22")
                    and st["speed"] == "speed to send: +50")
        rest = self.fresh_picture(picture)
        self.assertIn(22, rest[0], "robot 22 is in the arena")
        driven = self.drive_then("h")
        self.term.wait_for("the help screen", help_now)
        self.assert_stops_within(picture, 22, rest, driven)
        self.term.text("h")
        self.status("the status screen after help")

        rest = self.fresh_picture(picture)
        driven = self.drive_then("2")
        self.status("robot 2 current", lambda st: st["current"].endswith("id=2, addr=33"))
        after = self.assert_stops_within(picture, 22, rest, driven)
        self.assertLess(math.dist(rest[0][33], after[0][33]), 50 * MM_PER_S_PER_SPEED * 0.2 + 2,
                        "the new robot got the wheels of one pass at most")
        self.term.text("q")
        self.assert_ended(0)

    def test_help_and_a_change_of_robot_stop_the_robot(self):
        self.check_help_and_a_change_of_robot_stop_the_robot(100, 50)

    def test_help_and_a_change_of_robot_stop_the_robot_at_80x24(self):
        self.check_help_and_a_change_of_robot_stop_the_robot(80, 24)

    def check_the_link_line_follows_the_base_station(self, columns, rows):
        gone_after_s, gone_for_s = 1.5, 1.5
        self.start(columns, rows, QUIBO_SIM_UNPLUG=f"{int(gone_after_s * 1000)},"
                                                  f"{int(gone_for_s * 1000)}")
        self.type_addresses("11", "22", "33", "44")
        self.skip_notice()
        # The link starts before the first status screen is drawn.
        first = self.status("the status screen")
        started_by = time.monotonic()
        self.assertRegex(first["link"], r"^LINK: running \| robot 0 quality ")
        lost = self.status("the lost link", lambda st: st["link"].startswith("LINK: lost"))
        lost_at = time.monotonic()
        self.assertRegex(lost["link"], r"^LINK: lost, reconnecting \| robot 0 quality [\d.]+% \| "
                                       r"\d+ s ago: base station gone$")
        self.assertLess(lost_at - (started_by + gone_after_s), 1.0,
                        "the lost link shows within 1 s of the base station going")
        back = self.status("the link running again", lambda st: "base station back" in st["link"])
        self.assertRegex(back["link"], r"^LINK: running \| robot 0 quality [\d.]+% \| "
                                       r"\d+ s ago: base station back")
        self.term.text("q")
        self.assert_ended(0)

    def test_the_link_line_follows_the_base_station(self):
        self.check_the_link_line_follows_the_base_station(100, 50)

    def test_the_link_line_follows_the_base_station_at_80x24(self):
        self.check_the_link_line_follows_the_base_station(80, 24)

    def test_without_a_base_station_the_link_line_says_so(self):
        # A setting the simulator cannot read leaves its base station away
        # from the start, as a real one that is not plugged in.
        self.start(QUIBO_SIM_LOSS="not a number")
        self.type_addresses("11", "22", "33", "44")
        st = self.status("the status screen")
        self.assertRegex(st["link"], r"^LINK: no base station: plug it in; if it is, install "
                                     r"udev/70-quibolink\.rules \| \d+ s ago: Could not f")
        self.term.text("q")
        self.assert_ended(0)

    def test_the_prompt_asks_again_until_it_gets_an_address(self):
        self.start()
        self.type_addresses("robot1")
        self.term.wait_for("the refusal", lambda s: any(
            row.startswith("Not a whole number") for row in s))
        self.type_addresses("70000")
        self.term.wait_for("the refusal", lambda s: any(
            row.startswith("Out of range") for row in s))
        self.type_addresses("11", "22", "33", "44")
        st = self.status("the status screen")
        self.assertEqual(st["current"], "CURRENT ROBOT: id=0, addr=11")
        self.term.text("q")
        self.assert_ended(0)

    def test_end_of_input_at_a_prompt_ends_the_demo(self):
        self.start()
        self.type_addresses("11")
        self.term.wait_for("prompt 1", lambda s: any("address 1:" in row for row in s))
        self.term.keys("C-d")
        self.assertEqual(self.exit_status(), 1)
        self.assertTrue(any("the input has ended" in row for row in self.term.screen()))

    def test_ctrl_c_stops_the_link_and_restores_the_terminal(self):
        picture = os.path.join(self.dir, "run.svg")
        self.start(QUIBO_SIM_SVG=picture, QUIBO_SIM_STEP_US="4000")
        self.type_addresses("11", "22", "33", "44")
        self.status("the status screen")
        self.term.keys("C-c")
        self.assert_ended(130)
        texts = ET.parse(picture).getroot().iter("{http://www.w3.org/2000/svg}text")
        labels = {t.text for t in texts}
        self.assertIn("11", labels, "the simulator wrote its picture when the link stopped")

    def test_sigterm_ends_the_demo_as_q_does(self):
        self.start()
        self.type_addresses("11", "22", "33", "44")
        self.status("the status screen")
        os.kill(int(read(self.pid_file)), signal.SIGTERM)
        self.assert_ended(143)


if __name__ == "__main__":
    DEMO, SIM_LIB = (os.path.abspath(p) for p in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
