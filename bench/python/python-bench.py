#!/usr/bin/python3
"""Figures of the Python package on the simulator variant (not a test: it
prints what it measures; docs/python-figures.md has a run's table).

  /usr/bin/python3 bench/python/python-bench.py [BUILD_DIR] [--json FILE] [--quick]

BUILD_DIR (default build/normal) holds sim-lib/libquibolink.so.1. --json
writes the figures as Google Benchmark's JSON, for scripts/bench-report.py;
--quick leaves out the figures of sends under loss (a minute).

1. A checked call of a C function (lib.NAME) against the same function
   called through plain ctypes (lib.cdll.NAME, its argtypes set), in ns.
2. The Pythonic layer per call: Robot.speed(), Robot.proximity, ...
3. 100 robots set and read, the loop a control program runs every period:
   speed() and proximity for each robot, as a share of the link's 4 ms.
4. A command to 100 robots: Link.send_all() against one Robot.send() after
   the other, and send_all() with its default time-out at 0, 5, 10 and 20 %
   of replies lost: how long it took, and the robots it missed.
"""
import argparse
import ctypes
import json
import os
import statistics
import sys
import time
import timeit

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PERIOD_US = 4000  # one exchange of the link
FLEET = list(range(101, 201))
LOSSES = (0, 5, 10, 20)
ROUNDS = 20  # send_all() calls per loss


def best_ns(statement, names, number=100_000):
    """The fastest of several runs of `statement`, per execution, in ns."""
    runs = timeit.repeat(statement, globals=names, number=number, repeat=7)
    return min(runs) / number * 1e9


def simulated_fleet(loss):
    os.environ["QUIBO_SIM_LOSS"] = str(loss)
    for name in ("QUIBO_SIM_SCENE", "QUIBO_SIM_ROBOTS", "QUIBO_SIM_JOIN", "QUIBO_SIM_STEP_US"):
        os.environ.pop(name, None)


def calls(quibolink, lib):
    """(function, checked ns, plain ns) of a few C functions."""
    flags = (ctypes.c_ubyte * 2)()
    block = (ctypes.c_int * 8)()
    names = {"lib": lib, "c": lib.cdll, "flags": flags, "block": block}
    rows = []
    for label, arguments in (("setLeftSpeed", "11, 5"), ("getAccX", "11"),
                             ("getRFQuality", "11"), ("getAllProximity", "11, block"),
                             ("setCompletePacket", "11, 1, 2, 3, flags, 4, 5, 6")):
        checked = best_ns(f"lib.{label}({arguments})", names)
        plain = best_ns(f"c.{label}({arguments})", names)
        rows.append((label, checked, plain))
    return rows


def robot_calls(link):
    robot = link[FLEET[0]]
    names = {"robot": robot}
    return [(label, best_ns(statement, names, 20_000) / 1000) for label, statement in (
        ("Robot.speed(20, -20)", "robot.speed(20, -20)"),
        ("Robot.proximity", "robot.proximity"),
        ("Robot.acceleration", "robot.acceleration"),
        ("Robot.command", "robot.command"))]


def hundred_robots(link):
    """us per period for 100 robots: per robot, and with the bulk reading."""
    def each():
        for robot in link:
            robot.speed(20, -20)
            robot.proximity

    def bulk():
        for robot in link:
            robot.speed(20, -20)
        link.proximity

    names = {"each": each, "bulk": bulk}
    return best_ns("each()", names, 200) / 1000, best_ns("bulk()", names, 200) / 1000


def sends(quibolink, quick):
    """(what, seconds per call, missed, sent) of the commands to 100 robots."""
    rows = []
    simulated_fleet(0)
    with quibolink.Link(FLEET) as link:
        link.send_all(red=1)
        started = time.monotonic()
        missed = 0
        for robot in link:
            try:
                robot.send(red=2)
            except quibolink.NotDelivered:
                missed += 1
        rows.append(("100 x Robot.send(), 0 % loss", time.monotonic() - started, missed, 100))
    for loss in () if quick else LOSSES:
        simulated_fleet(loss)
        with quibolink.Link(FLEET) as link:
            took, missed = [], 0
            for round in range(ROUNDS):
                started = time.monotonic()
                try:
                    link.send_all(red=round % 100)
                except quibolink.NotDelivered as error:
                    missed += len(error.addresses)
                took.append(time.monotonic() - started)
            rows.append((f"send_all(), {loss} % loss: median", statistics.median(took), missed,
                         100 * ROUNDS))
            rows.append((f"send_all(), {loss} % loss: slowest", max(took), None, None))
    return rows


def benchmark_json(call_rows, loop, bulk):
    runs = [{"name": f"Python/CheckedCall/{label}", "real_time": checked, "time_unit": "ns",
             "plain_ctypes_ns": plain, "ratio_to_plain_ctypes": checked / plain}
            for label, checked, plain in call_rows]
    runs.append({"name": "Python/HundredRobots/speed+proximity", "real_time": loop,
                 "time_unit": "us", "period_percent": 100 * loop / PERIOD_US})
    runs.append({"name": "Python/HundredRobots/speed+bulk_proximity", "real_time": bulk,
                 "time_unit": "us", "period_percent": 100 * bulk / PERIOD_US})
    return {"benchmarks": runs}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "normal"))
    parser.add_argument("--json")
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    os.environ["QUIBOLINK_LIBRARY"] = os.path.join(os.path.abspath(args.build), "sim-lib",
                                                   "libquibolink.so.1")
    sys.path.insert(0, os.path.join(ROOT, "python"))
    import quibolink

    lib = quibolink.load(simulator=True)
    simulated_fleet(0)
    with quibolink.Link(FLEET) as link:
        call_rows = calls(quibolink, lib)
        robot_rows = robot_calls(link)
        loop, bulk = hundred_robots(link)
    print("| C function | checked | plain ctypes | ratio |\n|---|---|---|---|")
    for label, checked, plain in call_rows:
        print(f"| `{label}` | {checked:.0f} ns | {plain:.0f} ns | {checked / plain:.2f} |")
    print("\n| Pythonic call | time |\n|---|---|")
    for label, us in robot_rows:
        print(f"| `{label}` | {us:.2f} us |")
    print("\n| 100 robots, each period | time | share of 4 ms |\n|---|---|---|")
    print(f"| speed() and proximity per robot | {loop:.0f} us | {100 * loop / PERIOD_US:.1f} % |")
    print(f"| speed() per robot, Link.proximity | {bulk:.0f} us | "
          f"{100 * bulk / PERIOD_US:.1f} % |")
    print("\n| commands to 100 robots | time | robots missed |\n|---|---|---|")
    for what, seconds, missed, sent in sends(quibolink, args.quick):
        print(f"| {what} | {seconds:.2f} s | "
              f"{'' if missed is None else f'{missed} of {sent}'} |")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(benchmark_json(call_rows, loop, bulk), f, indent=1)


if __name__ == "__main__":
    main()
