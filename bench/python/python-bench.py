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
5. The report stream (Link.reports(), and `async for` over
   AsyncLink.reports()) with 4 and 100 robots: reports given per second, the
   share of the reports decoded that it gave, the CPU of the thread that
   takes them; beside a loop that polls link.proximity every 4 ms.
6. asyncio: an awaited send against Robot.send(), 100 sends awaited at once
   against send_all(), the CPU of a thread or loop that waits in a send
   (the event descriptor against the 1 ms polling of before), how soon a
   cancellation ends a wait, and how soon Ctrl-C ends an asyncio program
   (python/examples/async_fleet.py) with its robots stopped.
"""
import argparse
import asyncio
import contextlib
import ctypes
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import timeit

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PERIOD_US = 4000  # one exchange of the link
FLEET = list(range(101, 201))
LOSSES = (0, 5, 10, 20)
ROUNDS = 20  # send_all() calls per loss
STREAM_S = 3.0  # each stream figure's run
SENDS = 50  # awaited and plain sends, each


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


def report_counts(link):
    return sum(robot.stats().reports for robot in link)


def take_reports(link, seconds):
    """(reports given, the consumer thread's CPU seconds) of a `for` loop."""
    given, cpu = 0, time.thread_time()
    started = time.monotonic()
    for _ in link.reports():
        given += 1
        if time.monotonic() - started >= seconds:
            break
    return given, time.thread_time() - cpu


async def take_reports_async(link, seconds):
    given, cpu = 0, time.thread_time()
    started = time.monotonic()
    async for _ in link.reports():
        given += 1
        if time.monotonic() - started >= seconds:
            break
    return given, time.thread_time() - cpu


def poll_proximity(link, seconds):
    """(polls, rows that had changed, the thread's CPU seconds) of a loop
    that reads link.proximity every 4 ms."""
    polls = fresh = 0
    cpu, started = time.thread_time(), time.monotonic()
    last = link.proximity.tolist()
    while time.monotonic() - started < seconds:
        time.sleep(PERIOD_US / 1e6)
        rows = link.proximity.tolist()
        polls += 1
        fresh += sum(a != b for a, b in zip(rows, last))
        last = rows
    return polls, fresh, time.thread_time() - cpu


def streams(quibolink):
    """(what, robots, given per s, share of the decoded given, CPU %)."""
    from quibolink.aio import AsyncLink
    simulated_fleet(0)
    rows = []
    for robots in (4, 100):
        addresses = FLEET[:robots]
        with quibolink.Link(addresses) as link:
            link.send_all(timeout=5)  # every robot served: its counters are this link's
            before = report_counts(link)
            given, cpu = take_reports(link, STREAM_S)
            decoded = report_counts(link) - before
            rows.append(("`for report in link.reports()`", robots, given / STREAM_S,
                         given / decoded, 100 * cpu / STREAM_S))
            polls, fresh, cpu = poll_proximity(link, STREAM_S)
            rows.append(("polling `link.proximity` every 4 ms (share: of the rows read)",
                         robots, fresh / STREAM_S,
                         fresh / (polls * robots), 100 * cpu / STREAM_S))

        async def run():
            async with AsyncLink(addresses) as link:
                await link.send_all(timeout=5)
                before = report_counts(link)
                given, cpu = await take_reports_async(link, STREAM_S)
                return given, report_counts(link) - before, cpu
        given, decoded, cpu = asyncio.run(run())
        rows.append(("`async for report in link.reports()`", robots, given / STREAM_S,
                     given / decoded, 100 * cpu / STREAM_S))
    return rows


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def without_descriptor(quibolink, lib, also_exchange_waits):
    """The library bound without getLinkEventFd() (as on Windows), and
    without waitForExchange() too: the package's waits as they were, a
    look every 1 ms."""
    from quibolink._functions import FUNCTIONS
    left_out = {"getLinkEventFd"} | ({"waitForExchange"} if also_exchange_waits else set())
    return quibolink.Library(lib.cdll, lib.path,
                             [entry for entry in FUNCTIONS if entry[0] not in left_out])


@contextlib.contextmanager
def only_robot_11(present=True):
    """A simulated arena with robot 11 alone (or none): 77 never answers."""
    with tempfile.TemporaryDirectory() as folder:
        scene = os.path.join(folder, "scene.txt")
        with open(scene, "w", encoding="utf-8") as f:
            f.write("table 1200 800\n" + ("robot 11 300 200 0\n" if present else "") +
                    "join off\n")
        os.environ["QUIBO_SIM_SCENE"] = scene
        try:
            yield
        finally:
            os.environ.pop("QUIBO_SIM_SCENE")


def waiting_cpu(quibolink, library, reporting=True):
    """The CPU share of a thread that waits 1 s in a send to a robot that
    never answers, while another robot reports (or none does)."""
    with only_robot_11(reporting), quibolink.Link([11, 77], library=library,
                                                  stop_on_close=False) as link:
        if reporting:
            link[11].send(timeout=2)
        cpu = time.thread_time()
        try:
            link[77].send(red=1, timeout=1.0)
        except quibolink.NotDelivered:
            pass
        return 100 * (time.thread_time() - cpu)


def async_figures(quibolink, lib):
    """(what, figure, unit) of the awaited sends."""
    from quibolink.aio import AsyncLink
    simulated_fleet(0)
    rows = []
    with quibolink.Link(FLEET[:4]) as link:
        took = []
        for i in range(SENDS):
            started = time.perf_counter()
            link[FLEET[i % 4]].send(red=i % 100)
            took.append(time.perf_counter() - started)
    rows.append(("`Robot.send()`, 4 robots: median, 90th percentile",
                 f"{1000 * statistics.median(took):.1f} ms, {1000 * percentile(took, .9):.1f} ms"))

    async def sends():
        out = []
        async with AsyncLink(FLEET[:4]) as link:
            took = []
            for i in range(SENDS):
                started = time.perf_counter()
                await link[FLEET[i % 4]].send(red=i % 100)
                took.append(time.perf_counter() - started)
            out.append(("`await robot.send()`, 4 robots: median, 90th percentile",
                        f"{1000 * statistics.median(took):.1f} ms, "
                        f"{1000 * percentile(took, .9):.1f} ms"))
            # A cancellation: from cancel() to the task's end.
            ended = []
            for _ in range(20):
                link.library.stopTransferData()  # the send waits on
                task = asyncio.create_task(link[FLEET[0]].send(green=1, timeout=30))
                await asyncio.sleep(0.01)
                started = time.perf_counter()
                task.cancel()
                try:
                    await task
                except asyncio.CancelledError:
                    ended.append(time.perf_counter() - started)
                link.library.resumeTransferData()
            out.append(("a cancelled `await robot.send()`: from `cancel()` to its end, median",
                        f"{1e6 * statistics.median(ended):.0f} us"))
        async with AsyncLink(FLEET) as link:
            await link.send_all(timeout=5)
            started = time.perf_counter()
            await asyncio.gather(*(robot.send(red=1, timeout=5) for robot in link))
            together = time.perf_counter() - started
            started = time.perf_counter()
            await link.send_all(red=2)
            out.append(("100 `await robot.send()` at once; `await link.send_all()`, 100 robots",
                        f"{together:.2f} s; {time.perf_counter() - started:.2f} s"))
        return out
    rows += asyncio.run(sends())

    async def waiting_loop():
        with only_robot_11():
            async with AsyncLink([11, 77], stop_on_close=False) as link:
                await link[11].send(timeout=2)
                cpu = time.thread_time()
                try:
                    await link[77].send(red=1, timeout=1.0)
                except quibolink.NotDelivered:
                    pass
                return 100 * (time.thread_time() - cpu)
    polling = without_descriptor(quibolink, lib, True)
    rows.append(("CPU of a 1 s wait for a send, another robot reporting: a thread "
                 "(descriptor); the loop; a thread polling every 1 ms (before)",
                 f"{waiting_cpu(quibolink, lib):.2f} %; {asyncio.run(waiting_loop()):.2f} %; "
                 f"{waiting_cpu(quibolink, polling):.2f} %"))
    rows.append(("the same, no robot reporting: a thread (descriptor); polling (before)",
                 f"{waiting_cpu(quibolink, lib, False):.2f} %; "
                 f"{waiting_cpu(quibolink, polling, False):.2f} %"))
    rows.append(("Ctrl-C to the end of `async_fleet.py`, 4 robots stopped: median of 5",
                 f"{1000 * statistics.median(ctrl_c_to_end() for _ in range(5)):.0f} ms"))
    return rows


def ctrl_c_to_end():
    """Seconds from a Ctrl-C to the end of the asyncio example."""
    example = os.path.join(ROOT, "python", "examples", "async_fleet.py")
    env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"))
    child = subprocess.Popen([sys.executable, example, "--simulator", *map(str, FLEET[:4])],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True)
    for line in child.stdout:
        if "watching" in line:
            time.sleep(0.5)
            break
    started = time.monotonic()
    child.send_signal(signal.SIGINT)
    child.communicate(timeout=60)
    return time.monotonic() - started


def benchmark_json(call_rows, loop, bulk, stream_rows):
    runs = [{"name": f"Python/CheckedCall/{label}", "real_time": checked, "time_unit": "ns",
             "plain_ctypes_ns": plain, "ratio_to_plain_ctypes": checked / plain}
            for label, checked, plain in call_rows]
    runs.append({"name": "Python/HundredRobots/speed+proximity", "real_time": loop,
                 "time_unit": "us", "period_percent": 100 * loop / PERIOD_US})
    runs.append({"name": "Python/HundredRobots/speed+bulk_proximity", "real_time": bulk,
                 "time_unit": "us", "period_percent": 100 * bulk / PERIOD_US})
    for what, robots, per_s, share, cpu in stream_rows:
        kind = "async" if "async" in what else "poll" if "polling" in what else "for"
        runs.append({"name": f"Python/Reports/{kind}/{robots}robots", "real_time": 1e6 / per_s,
                     "time_unit": "us", "reports_per_s": per_s, "given_percent": 100 * share,
                     "thread_cpu_percent": cpu})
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
              f"{'' if missed is None else f'{missed} of {sent}'} |", flush=True)
    stream_rows = streams(quibolink)
    print("\n| readings | robots | new a second | share of the reports decoded | thread CPU |\n"
          "|---|---|---|---|---|")
    for what, robots, per_s, share, cpu in stream_rows:
        print(f"| {what} | {robots} | {per_s:.0f} | {100 * share:.1f} % | {cpu:.1f} % |",
              flush=True)
    print("\n| asyncio | figure |\n|---|---|")
    for what, value in async_figures(quibolink, lib):
        print(f"| {what} | {value} |", flush=True)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(benchmark_json(call_rows, loop, bulk, stream_rows), f, indent=1)


if __name__ == "__main__":
    main()
