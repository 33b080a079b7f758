#!/usr/bin/python3
"""Prints each benchmark figure beside its goal, one line each.

Reads the JSON files that Google Benchmark writes (--benchmark_out) and looks
every figure of GOALS up in them; the figures without a goal follow.

    bench-report.py RESULTS.json...
"""

import functools
import json
import sys

BUDGET_US = 4000  # one exchange of the library's pacing

SPIN, LOW_CPU = 0, 1
MODES = {SPIN: "spinning", LOW_CPU: "low-CPU"}


def pacing(mode, priority, loaded=False, recorded=False):
    bench = "BM_PacingRecorded" if recorded else "BM_Pacing"
    name = f"{bench}/mode:{mode}/priority:{priority}/exchanges:2500/iterations:1"
    return f"loaded {name}" if loaded else name


def pacing_text(mode, priority, loaded, what):
    load = "under load" if loaded else "idle"
    return f"library, {MODES[mode]}, priority {priority}, {load}: {what}"


def pacing_goals():
    rows = []
    for loaded in (False, True):
        for priority in (0, 10):
            for mode in (SPIN, LOW_CPU):
                name = pacing(mode, priority, loaded)
                text = functools.partial(pacing_text, mode, priority, loaded)
                # Each submission starts more than 4000 us plus the 2 us margin
                # after the one before, a microsecond or two more by the clock's
                # steps; under load only real-time priority holds the pace.
                held = not loaded or priority > 0
                rows += [
                    (name, "median_interval_us", "<=" if not loaded else None, 4003.0, "us",
                     text("median interval")),
                    (name, "p99_interval_us", "<=" if held else None,
                     4006.0 if not loaded else 4052.0, "us", text("99th percentile interval")),
                    (name, "intervals_at_or_below_4000_us", "<=", 0, "",
                     text("intervals of 4000 us or less")),
                    (name, "exchanges_per_s", ">=" if held else None, 249.0, "/s",
                     text("exchanges per second")),
                    (name, "thread_cpu_percent",
                     "<=" if mode == LOW_CPU and not loaded and priority == 0 else None, 10.0,
                     "%", text("the thread's share of a processor")),
                ]
    return rows


def recording_goals():
    """A recording on, idle, at the normal scheduler: the same pace as without
    one, no packet dropped; and what its file grows by."""
    rows = []
    for mode in (SPIN, LOW_CPU):
        name = pacing(mode, 0, recorded=True)

        def text(what, mode=mode):
            return f"library, {MODES[mode]}, priority 0, idle, recording: {what}"

        rows += [
            (name, "median_interval_us", "<=", 4001.0, "us", text("median interval")),
            (name, "p99_interval_us", "<=", 4004.0, "us", text("99th percentile interval")),
            (name, "intervals_at_or_below_4000_us", "<=", 0, "",
             text("intervals of 4000 us or less")),
            (name, "exchanges_per_s", ">=", 249.0, "/s", text("exchanges per second")),
            (name, "thread_cpu_percent", "<=" if mode == LOW_CPU else None, 10.0, "%",
             text("the thread's share of a processor")),
            (name, "recording_dropped", "<=", 0, "", text("packets dropped")),
        ]
    for robots in (4, 100):
        name = f"BM_RecordingFileSize/robots:{robots}/iterations:1"
        rows += [
            # Two records of 16 + 64 + 64 bytes per exchange.
            (name, "bytes_per_exchange", "<=", 288, "B",
             f"recording, {robots} robots: bytes per exchange"),
            (name, "mb_per_hour", "<=", 260, "MB",
             f"recording, {robots} robots: file size per hour at 250 exchanges a second"),
        ]
    return rows


# benchmark name, figure ("time" or a counter's name), comparison, goal, unit, what it is
# (comparison None: shown without a goal)
GOALS = [
    ("BM_TransferData", "time", "<=", 60, "ns", "library: one exchange without I/O"),
    # A program's event descriptor attached: the count published, the waits
    # woken and one write to the descriptor per exchange.
    ("BM_TransferDataWithEventReader", "time", None, None, "ns",
     "library: one exchange without I/O, an event reader attached"),
    ("BM_TransferDataRecorded", "time", "<=", 80, "ns",
     "library: one exchange without I/O, recording on"),
    ("BM_SetterLastOfHundred", "time", "<=", 5, "ns", "library: setter of the last of 100 robots"),
    ("BM_GetterLastOfHundred", "time", "<=", 5, "ns", "library: getter of the last of 100 robots"),
    *pacing_goals(),
    *recording_goals(),
    # The same pacing written by hand (one sleep, the library's margin, the
    # same transfers), idle: what the low-CPU thread should cost.
    ("BM_MinimalLoop/exchanges:2500/iterations:1", "thread_cpu_percent", None, None, "%",
     "minimal loop: its share of a processor"),
    ("BM_MinimalLoop/exchanges:2500/iterations:1", "library_cpu_ratio", "<=", 1.1, "",
     "library, low-CPU, idle: its processor share over the minimal loop's"),
    # The link's lines leave from a thread of the library's own: a handler
    # that takes a second per line leaves the rate as it is without one.
    ("BM_HandlerDuringUnplugStorm/sleeping_handler:0/iterations:1", "exchanges_per_s", None,
     None, "/s", "library, unplug storm, a handler that returns at once: exchanges per second"),
    ("BM_HandlerDuringUnplugStorm/sleeping_handler:1/iterations:1", "exchanges_per_s", ">=",
     249.0, "/s", "library, unplug storm, a handler that sleeps 1 s per line: exchanges per second"),
    ("BM_DeliveryWake/mode:0/waits:300/iterations:1", "p99_after_reply_us", "<=", 50, "us",
     "library, spinning: waitForUpdate returns after the reply, 99th percentile"),
    ("BM_DeliveryWake/mode:1/waits:300/iterations:1", "p99_after_reply_us", "<=", 50, "us",
     "library, low-CPU: waitForUpdate returns after the reply, 99th percentile"),
    ("Simulator/avoiding/100robots/64walls", "time", "<=", 80, "us",
     "simulator: 100 robots avoiding among 64 walls, per exchange"),
    ("Simulator/idle/100robots/64walls", "time", "<=", 20, "us",
     "simulator: 100 idle robots among 64 walls, per exchange"),
    ("Simulator/idle/100robots/0walls", "time", "<=", 20, "us",
     "simulator: 100 idle robots, per exchange"),
    ("Simulator/idle/100robots/64walls", "allocs_per_exchange", "<=", 0, "",
     "simulator: heap allocations per exchange, 100 idle robots"),
    # A moving robot's path record grows by a block of points every 51 s of driving.
    ("Simulator/avoiding/100robots/64walls", "allocs_per_exchange", "<=", 0.01, "",
     "simulator: heap allocations per exchange, 100 robots avoiding"),
    # bench/python/python-bench.py: the Python package against plain ctypes,
    # and a control loop's share of the link's period.
    *[(f"Python/CheckedCall/{function}", "ratio_to_plain_ctypes", "<=", 2.0, "",
       f"python: checked {function}() over plain ctypes")
      for function in ("setLeftSpeed", "getAccX", "getRFQuality", "getAllProximity",
                       "setCompletePacket")],
    ("Python/HundredRobots/speed+proximity", "period_percent", "<=", 10.0, "%",
     "python: 100 robots' speed() and proximity, share of 4 ms"),
    # The report stream gives (nearly) every report the library decoded, and
    # what the thread that takes them spends.
    *[row for kind, loop in (("for", "for report in link.reports()"),
                             ("async", "async for report in link.reports()"))
      for row in ((f"Python/Reports/{kind}/100robots", "given_percent", ">=", 95.0, "%",
                   f"python: `{loop}`, 100 robots: reports given"),
                  (f"Python/Reports/{kind}/100robots", "thread_cpu_percent", None, 0, "%",
                   f"python: `{loop}`, 100 robots: the thread's CPU"))],
]

TO_MICROSECONDS = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
FROM_MICROSECONDS = {"ns": 1e3, "us": 1.0, "ms": 1e-3, "s": 1e-6}


def load(paths):
    """The runs by name; those of a NAME.loaded.json file (the loaded
    scenario) as "loaded NAME"."""
    runs = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if not text:  # the filter matched nothing in that program
            continue
        prefix = "loaded " if path.endswith(".loaded.json") else ""
        for run in json.loads(text)["benchmarks"]:
            if run.get("run_type", "iteration") == "iteration":
                runs[prefix + run["name"]] = dict(run, name=prefix + run["name"])
    return runs


def figure(run, name, unit):
    if name == "time":
        us = run["real_time"] * TO_MICROSECONDS[run["time_unit"]]
        return us * FROM_MICROSECONDS[unit]
    return run.get(name)


def met(value, comparison, goal):
    return value <= goal if comparison == "<=" else value >= goal


def number(value):
    return f"{value:.3g}" if abs(value) < 1000 else f"{value:.0f}"


def main(paths):
    runs = load(paths)
    missed = 0
    shown = set()
    width = max(len(row[5]) for row in GOALS)
    for name, what, comparison, goal, unit, text in GOALS:
        run = runs.get(name)
        value = figure(run, what, unit) if run else None
        if value is None:
            print(f"{'-':6} {text:{width}}  not measured")
            continue
        shown.add(name)
        if comparison is None:  # a figure to see beside the others, without a goal
            print(f"{'':6} {text:{width}}  {number(value):>7} {unit:2}")
            continue
        ok = met(value, comparison, goal)
        missed += not ok
        ratio = f"x{value / goal:.2f}" if comparison == "<=" and goal else "-"
        budget = ""
        if what == "time" and name.startswith("Simulator/"):
            budget = f"  ({100 * value * TO_MICROSECONDS[unit] / BUDGET_US:.2f} % of {BUDGET_US} us)"
        print(f"{'met' if ok else 'MISSED':6} {text:{width}}  {number(value):>7} {unit:2}  "
              f"goal {comparison} {number(goal)} {unit:2}  ratio {ratio}{budget}")

    others = [run for name, run in runs.items() if name not in shown]
    if others:
        print("\nwithout a goal:")
        for run in others:
            counters = "".join(f"  {key} {number(run[key])}" for key in sorted(run)
                               if key.endswith(("_us", "_per_exchange", "_percent", "_per_s",
                                                "_ratio")))
            print(f"  {run['name']:44} {number(run['real_time']):>8} {run['time_unit']}{counters}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
