#!/usr/bin/env python3
"""Checks what the Windows demo wrote during the wine smoke run on the
simulator variant of quibolink.dll: the four prompts, then the status screen
of the start state, the help screen, and a status screen as the last thing
written (the pass that read q) with the simulated robots' ground readings of
the arena in smoke-scene.txt; and the picture the simulator wrote when the
link stopped.

    check-smoke-output.py OUT.txt PICTURE.svg

The real quibolink.dll finds no base station: its readings stay 0 and it
writes no picture, so it fails here."""
import os
import re
import sys

# The help screen, from the fixture of the demo's tests (its comment lines
# first): each of its rows ended by the screen's "\n\r".
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "demo",
                       "help-screen.txt")) as fixture:
    HELP_ROWS = [row.rstrip("\n") for row in fixture]
while HELP_ROWS[0].startswith("#"):
    del HELP_ROWS[0]
HELP = "".join(row + "\n\r" for row in HELP_ROWS)

PROMPTS = "".join(f"\r\nInsert the robot address {i}: " for i in range(4))


def status_screen(command_lines):
    """The 44-line status screen as a pattern: the readings may be anything."""
    headings = ["*** RECEPTION ROBOT0 ***\t\tPress h for help\n\r"] + [
        f"*** RECEPTION ROBOT{r} ***\n\r" for r in (1, 2, 3)]
    number = r" *-?\d+"
    prox = "\t ".join([number] * 8) + "\t\n\r"
    ground = number + "\t " + number + "\t\t " + number + "\t\t " + number + "\t\n\r"
    parts = []
    for heading in headings:
        parts += [re.escape("************************\n\r"), re.escape(heading),
                  re.escape("************************\n\r"), re.escape("PROXIMITY\r\n"),
                  re.escape("Prox0\t Prox1\t Prox2\t Prox3\t Prox4\t Prox5\t Prox6\t Prox7\r\n"),
                  prox, re.escape("GROUND\r\n"),
                  re.escape("ground0\t ground1\t ground2\t ground3\r\n"), ground]
    parts += [re.escape("****************************\n\r"),
              re.escape("*** TRANSFER robot <- pc ***\n\r"),
              re.escape("****************************\n\r")]
    parts += command_lines
    return "".join(parts)


START = status_screen([re.escape("CURRENT ROBOT: id=0, addr=11\n\r"), re.escape("SPEED\r\n"),
                       re.escape("speed to send:  +0\t\r\n"),
                       re.escape("left:  +0\t right:  +0\t\n\r"),
                       re.escape("RGB LEDS: r:   0\t g:   0\t b:   0\t\n\r")])
ANY = status_screen([r"CURRENT ROBOT: id=[0-3], addr=-?\d+\n\r", re.escape("SPEED\r\n"),
                     r"speed to send: [ +-]{1,3}\d+\t\r\n",
                     r"left: [ +-]{1,3}\d+\t right: [ +-]{1,3}\d+\t\n\r",
                     r"RGB LEDS: r: +\d+\t g: +\d+\t b: +\d+\t\n\r"])


# smoke-scene.txt: the demo's robots 0..2 (addresses 11, 22, 33) stand on the
# light floor (about 900), robot 3 (address 44) on the dark line (about 180).
ADDRESSES = (11, 22, 33, 44)
GROUND_EXPECTED = [("the light floor", 600, 1023)] * 3 + [("the dark line", 1, 400)]
GROUND_VALUES = re.compile(
    re.escape("ground0\t ground1\t ground2\t ground3\r\n")
    + r" *(-?\d+)\t *(-?\d+)\t\t *(-?\d+)\t\t *(-?\d+)\t\n\r")


def ground_problems(screen):
    """What is wrong with the ground readings of one status screen."""
    readings = [[int(v) for v in m.groups()] for m in GROUND_VALUES.finditer(screen)]
    if len(readings) != len(GROUND_EXPECTED):
        return [f"{len(readings)} ground lines in the last status screen, not 4"]
    problems = []
    for robot, (values, (where, low, high)) in enumerate(zip(readings, GROUND_EXPECTED)):
        if not all(low <= v <= high for v in values):
            problems.append(f"robot {robot}'s ground readings {values} are not those of {where}"
                            f" ({low}..{high}): no simulated robots, or not the smoke scene")
    return problems


def picture_problems(path):
    """What is wrong with the simulator's picture of the run."""
    try:
        with open(path, "rb") as f:
            svg = f.read()
    except OSError as e:
        return [f"no picture of the run ({e.strerror})"]
    problems = []
    if not (svg.startswith(b"<?xml") and svg.endswith(b"</svg>\n")):
        problems.append("the picture is not a whole SVG document")
    if b"\r" in svg:
        problems.append("the picture was written in text mode (it holds carriage returns)")
    for address in ADDRESSES:
        if f">{address}</text>".encode() not in svg:
            problems.append(f"robot {address} is missing from the picture")
    return problems


def main():
    if len(sys.argv) != 3:
        print("usage: check-smoke-output.py OUT.txt PICTURE.svg", file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    # The C runtime writes standard output in text mode: every "\n" left as "\r\n".
    text = raw.replace(b"\r\n", b"\n").decode("latin-1")
    problems = []
    if not text.startswith(PROMPTS):
        problems.append("the output does not start with the four prompts")
    elif not re.compile(START).match(text, len(PROMPTS)):
        problems.append("the prompts are not followed by the start state's status screen")
    help_at = text.find(HELP)
    if help_at < 0:
        problems.append("no complete help screen")
    last = re.search("(?:" + ANY + r")\Z", text[-4096:])
    if not last:
        problems.append("the last thing written is not a complete status screen")
    else:
        problems += ground_problems(last.group(0))
    problems += picture_problems(sys.argv[2])
    for problem in problems:
        print("smoke: " + problem, file=sys.stderr)
    if problems:
        return 1
    print(f"smoke: prompts, status screen with the simulated robots' readings and help screen"
          f" drawn ({len(raw)} bytes written), picture of the run written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
