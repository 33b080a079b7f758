#!/usr/bin/env python3
"""The curses demo end to end in a real terminal: tmux runs it on the
simulator variant of the library, the test types at it and reads the visible
screen back with capture-pane.

    e2e_tmux_test.py DEMO SIM_LIB_DIR [CASES...]

CASES are unittest's names (DemoInTmux, StoppingInTmux.test_...); all by
default. Robot 11 starts 65 mm in front of the arena's left wall, facing it,
so its front proximity sensors read only their offsets until it drives up to
it (OPEN_POSE gives it room to drive instead). The simulator's picture tells
where each robot is and the wheel speeds of its last command."""
import itertools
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
# Robot 11 with room to drive: near the top of the table, facing right.
OPEN_POSE = "11=300,700,0"
ADDRESSES = (11, 22, 33, 44)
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


# Each terminal's server listens on a socket of its own: a server that a test
# just ended may still be on its way out when the next one starts.
_sockets = itertools.count()


class Terminal:
    """One tmux server of its own, one window of the given size running a command."""

    def __init__(self, workdir, command, columns, rows):
        self.socket = os.path.join(workdir, f"tmux-{next(_sockets)}.sock")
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


def robot_bodies(picture):
    """{address: (left, right, led)} of the robots in the simulator's picture:
    the wheel speeds of each one's last command and its LED's colour."""
    root = ET.parse(picture).getroot()
    return {int(c.get("data-address")): (int(c.get("data-left")), int(c.get("data-right")),
                                         c.get("fill"))
            for c in root.iter("{http://www.w3.org/2000/svg}circle") if c.get("class") == "robot"}


def wheels(picture):
    return {address: body[:2] for address, body in robot_bodies(picture).items()}


ALL_STOPPED = {address: (0, 0) for address in ADDRESSES}
LED_OFF = "#f4f4f4"


class TmuxDemo(unittest.TestCase):
    """The demo in a tmux window of its own, and what a test does with it."""

    COLUMNS, ROWS = 100, 50

    def setUp(self):
        if shutil.which("tmux") is None:
            self.fail("tmux is not installed (scripts/deps/demo.list)")
        self.dir = tempfile.mkdtemp(prefix="quibodemo-e2e.")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def demo_command(self, settings):
        """The command line that runs the demo with these settings and notes
        its process id."""
        self.pid_file = os.path.join(self.dir, "pid")
        env = {"LD_LIBRARY_PATH": SIM_LIB, "QUIBO_SIM_ROBOTS": START_POSE, **settings}
        assignments = " ".join(f"{k}={shlex.quote(v)}" for k, v in env.items())
        demo = f"echo $$ > {shlex.quote(self.pid_file)}; exec env {assignments} {shlex.quote(DEMO)}"
        return f"sh -c {shlex.quote(demo)}"

    def start(self, columns=None, rows=None, **settings):
        """The demo run by a script that notes its exit status and the
        terminal's settings before and after it."""
        for name in ("status", "pid", "stty-before", "stty-after"):
            if os.path.exists(os.path.join(self.dir, name)):
                os.remove(os.path.join(self.dir, name))
        self.status_file = os.path.join(self.dir, "status")
        before, after = (os.path.join(self.dir, n) for n in ("stty-before", "stty-after"))
        self.stty_files = (before, after)
        script = os.path.join(self.dir, "run.sh")
        with open(script, "w") as f:
            # Ctrl-C and Ctrl-\ go to the whole foreground group, and the
            # terminal's hang-up to this script, which leads the session: it
            # notes them and goes on, so that it writes the demo's status (the
            # demo gets the default actions back at its exec), then keeps the
            # window open until the terminal goes.
            f.write("trap : INT QUIT HUP\n"
                    f"stty -g > {shlex.quote(before)}\n"
                    f"{self.demo_command(settings)}\n"
                    f"status=$?\n"
                    f"stty -g > {shlex.quote(after)}\n"
                    f"echo $status > {shlex.quote(self.status_file)}\n"
                    "while read -r _; do :; done\n")
        self.term = Terminal(self.dir, "sh " + shlex.quote(script), columns or self.COLUMNS,
                             rows or self.ROWS)
        self.addCleanup(self.term.close)

    def start_in_shell(self, **settings):
        """The demo as a user runs it: typed at an interactive shell with job
        control, which leads the terminal's session."""
        self.status_file = os.path.join(self.dir, "status")
        self.stty_files = tuple(os.path.join(self.dir, n) for n in ("stty-before", "stty-after"))
        self.term = Terminal(self.dir, "env PS1='$ ' ENV= sh -i", self.COLUMNS, self.ROWS)
        self.addCleanup(self.term.close)
        self.wait_for_prompt()
        self.shell(f"stty -g > {shlex.quote(self.stty_files[0])}; {self.demo_command(settings)}")

    def shell(self, line):
        self.term.text(line)
        self.term.keys("Enter")

    def wait_for_prompt(self):
        self.term.wait_for("the shell's prompt",
                           lambda s: [r for r in s if r.strip()][-1:] == ["$"])

    def end_in_shell(self):
        """After the demo has ended, the shell notes its status and the settings."""
        self.wait_for_prompt()
        self.shell(f"status=$?; stty -g > {shlex.quote(self.stty_files[1])}; "
                   f"echo $status > {shlex.quote(self.status_file)}")

    def wait_for_the_end(self):
        """Until the demo's process has gone (it is no child of the test's)."""
        pid = int(read(self.pid_file))
        deadline = time.monotonic() + WAIT
        while os.path.exists(f"/proc/{pid}"):
            self.assertLess(time.monotonic(), deadline, "the demo did not end")
            time.sleep(0.05)

    def pane_settings(self):
        """The terminal's settings as stty -g tells them, read from outside."""
        tty = self.term.tmux("display", "-p", "-t", "0", "#{pane_tty}").strip()
        return subprocess.run(["stty", "-g", "-F", tty], check=True, capture_output=True,
                              text=True).stdout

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

    def assert_ended(self, status, terminal_left=True):
        self.assertEqual(self.exit_status(), status, "exit status")
        if terminal_left:
            before, after = (read(p) for p in self.stty_files)
            self.assertEqual(after, before, "the terminal settings are restored")

    def press(self, key, times=1):
        for _ in range(times):
            self.term.text(key)
            time.sleep(0.05)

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

    def assert_running_then_quality(self, first, robot):
        """The first status screen shows the link running; the robot's first
        report may come only after it (no report yet), its quality then."""
        self.assertRegex(first["link"], rf"^LINK: running \| robot {robot} "
                                        r"(quality [\d.]+%|no report yet)( \| |$)")
        self.status(f"robot {robot}'s quality", lambda st: re.match(
            rf"^LINK: running \| robot {robot} quality [\d.]+%( \| |$)", st["link"]))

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

    def hold(self, key, seconds):
        """A held key: a stream of its key events at auto-repeat pace."""
        started = time.monotonic()
        while time.monotonic() - started < seconds:
            self.term.keys(key)
            time.sleep(0.04)

    def drive_until_pictured(self, picture, address, speed):
        """Drives the current robot forward with a stream of arrow keys until
        the simulator's picture shows it driving at speed; the last key has
        just been sent."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            self.term.keys("Up")
            time.sleep(0.04)
            if os.path.exists(picture) and wheels(picture).get(address) == (speed, speed):
                self.term.keys("Up")
                return
        raise AssertionError(f"robot {address} never pictured at wheels {speed}")


class DemoInTmux(TmuxDemo):
    """Driving, the screens, the link's line, the prompts and the ways to end."""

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
        self.assert_running_then_quality(first, 0)
        self.press("1")
        self.press("+", 3)
        self.press("b", 2)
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

    def check_help_and_a_change_of_robot_stop_the_robot(self, columns, rows):
        picture = os.path.join(self.dir, "run.svg")
        self.start(columns, rows, QUIBO_SIM_SVG=picture)
        self.type_addresses("11", "22", "33", "44")
        self.skip_notice()
        self.status("the status screen")
        self.press("1")
        self.press("+", 10)
        self.press("r", 3)
        self.status("robot 1 at speed +50, red 3",
                    lambda st: st["current"].endswith("id=1, addr=22")
                    and st["speed"] == "speed to send: +50"
                    and re.match(r"RGB LEDS: r: +3 +g: +0 +b: +0$", st["leds"]))
        rest = self.fresh_picture(picture)
        self.assertIn(22, rest[0], "robot 22 is in the arena")
        driven = self.drive_then("h")
        self.term.wait_for("the help screen", help_now)
        self.assert_stops_within(picture, 22, rest, driven)
        self.term.text("h")
        self.status("the status screen after help")

        rest = self.fresh_picture(picture)
        driven = self.drive_then("2")
        st = self.status("robot 2 current", lambda st: st["current"].endswith("id=2, addr=33"))
        self.assertRegex(st["leds"], r"RGB LEDS: r: +0 +g: +0 +b: +0$", "robot 2's own LED levels")
        self.assertRegex(st["wheels"], r"left: +\+0 +right: +\+0$")
        after = self.assert_stops_within(picture, 22, rest, driven)
        self.assertLess(math.dist(rest[0][33], after[0][33]), 0.5, "the new robot starts stopped")
        bodies = robot_bodies(picture)
        self.assertEqual(bodies[33], (0, 0, LED_OFF), "and with its own LED, which is off")
        self.assertNotEqual(bodies[22][2], LED_OFF, "the robot left behind keeps its red")
        self.press("1")
        self.status("robot 1 with its red back", lambda st: st["current"].endswith("id=1, addr=22")
                    and re.match(r"RGB LEDS: r: +3 +g: +0 +b: +0$", st["leds"]))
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
        self.assert_running_then_quality(first, 0)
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

    def test_a_robot_that_never_answered_has_no_report_yet_instead_of_a_quality(self):
        # Address 0 never joins the simulator's arena without a start pose;
        # 22 joins once the link commands it.
        self.start()
        self.type_addresses("0", "22", "33", "44")
        st = self.status("the status screen")
        link_started_by = time.monotonic()
        self.assertEqual(st["current"], "CURRENT ROBOT: id=0, addr=0")
        self.assertEqual(st["link"], "LINK: running | robot 0 no report yet")
        self.press("1")
        self.status("robot 1's quality", lambda st: re.match(
            r"^LINK: running \| robot 1 quality [\d.]+%$", st["link"]))
        # And once the quality's first 5 s window has closed (it reads 100%
        # before, 0% after, for a robot that never answered).
        time.sleep(max(0.0, link_started_by + 5.5 - time.monotonic()))
        self.press("0")
        st = self.status("robot 0 current again", lambda st: st["current"].endswith("addr=0"))
        self.assertEqual(st["link"], "LINK: running | robot 0 no report yet")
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


class StoppingInTmux(TmuxDemo):
    """Every way a user ends, suspends or leaves a robot: it is stopped."""

    def test_a_closed_terminal_and_ctrl_backslash_stop_all_four_robots(self):
        def hang_up_twice():
            # As a closing terminal does: the shell passes it on, and the
            # kernel sends its own a moment later.
            pid = int(read(self.pid_file))
            os.kill(pid, signal.SIGHUP)
            time.sleep(0.0003)
            os.kill(pid, signal.SIGHUP)

        def close_the_window():
            self.term.tmux("kill-session", "-t", "0")

        # How the demo runs, how it is ended, its exit status (None: nobody
        # is left to see it) and whether a terminal is left to restore.
        cases = (("the window closed: the shell leading it ends", self.start_in_shell,
                  close_the_window, None, False),
                 ("the window closed under a script that ignores its hang-up", self.start,
                  close_the_window, 129, False),
                 ("SIGHUP twice", self.start, hang_up_twice, 129, True),
                 ("Ctrl-\\", self.start, lambda: self.term.keys("C-\\"), 131, True))
        for n, (name, start, end, status, terminal_left) in enumerate(cases):
            with self.subTest(name):
                picture = os.path.join(self.dir, f"run-{n}.svg")
                start(QUIBO_SIM_SVG=picture, QUIBO_SIM_ROBOTS=OPEN_POSE)
                self.type_addresses("11", "22", "33", "44")
                self.status("the status screen")
                self.press("+", 10)
                self.status("speed +50", lambda st: st["speed"] == "speed to send: +50")
                self.drive_until_pictured(picture, 11, 50)
                end()
                if status is None:
                    self.wait_for_the_end()
                else:
                    self.assert_ended(status, terminal_left)
                self.assertEqual(wheels(picture), ALL_STOPPED,
                                 "every robot's last command, in the picture of the link's stop")
                self.term.close()

    def test_ctrl_z_stops_the_robots_and_fg_brings_the_demo_back_with_them_stopped(self):
        picture = os.path.join(self.dir, "run.svg")
        self.start_in_shell(QUIBO_SIM_SVG=picture, QUIBO_SIM_ROBOTS=OPEN_POSE)
        self.type_addresses("11", "22", "33", "44")
        self.status("the status screen")
        self.press("+", 10)
        self.status("speed +50", lambda st: st["speed"] == "speed to send: +50")
        rest = self.fresh_picture(picture)
        driven = self.drive_then("C-z")
        self.term.wait_for("the shell's note of the stopped demo",
                           lambda s: any("Stopped" in row for row in s))
        self.assertEqual(self.term.tmux("display", "-p", "-t", "0", "#{alternate_on}").strip(), "0",
                         "the terminal shows the shell's screen")
        self.assertEqual(self.pane_settings(), read(self.stty_files[0]),
                         "the terminal's settings are the shell's")
        # A robot left driving would get a second more of its last command
        # from the simulator once the demo goes on.
        time.sleep(1.2)
        self.shell("fg")
        self.status("the status screen again, the wheels at 0",
                    lambda st: re.match(r"left: +\+0 +right: +\+0$", st["wheels"]))
        self.assert_stops_within(picture, 11, rest, driven)
        self.assertEqual(wheels(picture), ALL_STOPPED)
        # Until a key moves it.
        self.drive_until_pictured(picture, 11, 50)
        self.term.text("q")
        self.end_in_shell()
        self.assert_ended(0)

    def test_a_held_key_outside_the_map_stops_the_robot(self):
        picture = os.path.join(self.dir, "run.svg")
        self.start(QUIBO_SIM_SVG=picture, QUIBO_SIM_ROBOTS=OPEN_POSE)
        self.type_addresses("11", "22", "33", "44")
        self.status("the status screen")
        self.press("+", 10)
        self.status("speed +50", lambda st: st["speed"] == "speed to send: +50")
        for key in ("Enter", "Escape"):
            with self.subTest(key):
                rest = self.fresh_picture(picture)
                driven = self.drive_then(key)
                self.hold(key, 0.6)
                self.assert_stops_within(picture, 11, rest, driven)
        self.term.text("q")
        self.assert_ended(0)

    def proximity_sum(self, robot, screens=5):
        """The sum of a robot's eight proximity readings over a few passes."""
        total, seen = 0, []
        while len(seen) < screens:
            st = self.status("a status screen")
            if st not in seen:
                seen.append(st)
                total += sum(st["robots"][robot][0])
            time.sleep(0.05)
        return total

    def test_the_keypad_plus_in_tmux_is_no_key_and_never_calibrates(self):
        # Robot 11 faces the wall from afar: its sensors read their offsets,
        # which a calibration takes away.
        self.start()
        self.type_addresses("11", "22", "33", "44")
        self.status("the status screen")
        uncalibrated = self.proximity_sum(0)
        for key in ("KP+", "KP+", "KP+", "M-k"):
            self.term.keys(key)
            time.sleep(0.05)
        st = self.status("the status screen after the keys")
        self.assertRegex(st["speed"], r"speed to send: +\+0$", "no speed key either")
        self.assertGreater(self.proximity_sum(0), uncalibrated / 2, "not calibrated")
        self.press("k")
        time.sleep(0.3)
        self.assertLess(self.proximity_sum(0), uncalibrated / 2, "k calibrates")
        self.term.text("q")
        self.assert_ended(0)


if __name__ == "__main__":
    DEMO, SIM_LIB = (os.path.abspath(p) for p in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
