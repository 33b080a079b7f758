#!/usr/bin/python3
"""Prints each benchmark figure beside its goal, one line each.

Reads the JSON files that Google Benchmark writes (--benchmark_out) and looks
every figure of GOALS up in them; the figures without a goal follow.

    bench-report.py RESULTS.json...
"""

import json
import sys

BUDGET_US = 4000  # one exchange of the library's pacing

# benchmark name, figure ("time" or a counter's name), comparison, goal, unit, what it is
# (comparison None: shown without a goal)
GOALS = [
    ("BM_TransferData", "time", "<=", 60, "ns", "library: one exchange without I/O"),
    ("BM_SetterLastOfHundred", "time", "<=", 5, "ns", "library: setter of the last of 100 robots"),
    ("BM_GetterLastOfHundred", "time", "<=", 5, "ns", "library: getter of the last of 100 robots"),
    # Pacing: sends lag their pacing points by a few microseconds each, so an
    # interval scatters a little around the 4000 us between pacing points.
    ("BM_Pacing/mode:0/exchanges:2500/iterations:1", "median_interval_us", "<=", 4001.0, "us",
     "library, spinning: median interval between exchanges"),
    ("BM_Pacing/mode:0/exchanges:2500/iterations:1", "p99_interval_us", "<=", 4004.0, "us",
     "library, spinning: 99th percentile of the intervals"),
    ("BM_Pacing/mode:1/exchanges:2500/iterations:1", "median_interval_us", "<=", 4001.0, "us",
     "library, low-CPU: median interval between exchanges"),
    ("BM_Pacing/mode:1/exchanges:2500/iterations:1", "p99_interval_us", "<=", 4004.0, "us",
     "library, low-CPU: 99th percentile of the intervals"),
    ("BM_Pacing/mode:0/exchanges:2500/iterations:1", "thread_cpu_percent", None, None, "%",
     "library, spinning: the thread's share of a processor"),
    ("BM_Pacing/mode:1/exchanges:2500/iterations:1", "thread_cpu_percent", "<=", 10.0, "%",
     "library, low-CPU: the thread's share of a processor"),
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
]

TO_MICROSECONDS = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
FROM_MICROSECONDS = {"ns": 1e3, "us": 1.0, "ms": 1e-3, "s": 1e-6}


def load(paths):
    runs = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if not text:  # the filter matched nothing in that program
            continue
        for run in json.loads(text)["benchmarks"]:
            if run.get("run_type", "iteration") == "iteration":
                runs[run["name"]] = run
    return runs


def figure(run, name, unit):
    if name == "time":
        us = run["real_time"] * TO_MICROSECONDS[run["time_unit"]]
        return us * FROM_MICROSECONDS[unit]
    return run.get(name)


def met(value, comparison, goal):
    return value <= goal if comparison == "<=" else value > goal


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
                               if key.endswith(("_us", "_per_exchange", "_percent")))
            print(f"  {run['name']:44} {number(run['real_time']):>8} {run['time_unit']}{counters}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
