#!/usr/bin/env python3
"""Drives a fleet ahead from asyncio and watches the robots' reports as they
come: a robot that sees something near its front is stopped and lit red,
without holding up the others. Ctrl-C (or --seconds) ends it, and the robots
stop.

    async_fleet.py [--simulator] [--seconds S] [ADDRESS ...]     (default 11 22 33 44)"""
from __future__ import annotations

import argparse
import asyncio
import dataclasses
import sys

import quibolink
from quibolink import ReportKind
from quibolink.aio import AsyncLink, AsyncRobot

SPEED = 60       # about 75 mm/s
NEAR = 1000      # a front proximity reading that counts as "something ahead"


async def stop_and_show(robot: AsyncRobot) -> None:
    """Stops the robot, lights it red and waits until it has both."""
    try:
        await robot.send(left=0, right=0, red=100, green=0)
        print(f"robot {robot.address}: something ahead, stopped")
    except quibolink.NotDelivered:
        print(f"robot {robot.address}: something ahead, the stop not confirmed")


@dataclasses.dataclass
class Tally:
    """What the watch saw."""
    reports: int = 0
    dropped: int = 0
    missed: int = 0
    stopped: int = 0
    seconds: float = 0.0


async def watch(link: AsyncLink, tally: Tally) -> None:
    """Takes each report as it comes; a robot that sees something ahead stops."""
    stopping: set[int] = set()
    tasks: set[asyncio.Task[None]] = set()
    reports = link.reports()
    started = asyncio.get_running_loop().time()
    try:
        async for report in reports:
            tally.reports += 1
            tally.dropped, tally.missed = reports.dropped, reports.missed
            if report.kind != ReportKind.PROXIMITY or report.address in stopping:
                continue
            proximity = report.fields["proximity"]  # sensors 0 and 7 look ahead
            if max(proximity[0], proximity[7]) > NEAR:
                stopping.add(report.address)
                task = asyncio.create_task(stop_and_show(link[report.address]))
                tasks.add(task)
                task.add_done_callback(tasks.discard)
    finally:
        tally.stopped = len(stopping)
        tally.seconds = asyncio.get_running_loop().time() - started


async def run(addresses: list[int], seconds: float | None) -> int:
    tally = Tally()
    missing: tuple[int, ...] = ()
    try:
        async with AsyncLink(addresses) as link:
            try:
                await link.send_all(left=SPEED, right=SPEED, green=30)
            except quibolink.NotDelivered as error:
                # Switched off, asleep, out of range or a wrong address.
                missing = error.addresses
                print(f"not driving (no answer): {', '.join(map(str, missing))}")
            print(f"watching the reports of robots {', '.join(map(str, addresses))} "
                  "(Ctrl-C ends)", flush=True)
            try:
                await asyncio.wait_for(watch(link, tally), seconds)
            except asyncio.TimeoutError:
                pass  # --seconds have passed
    finally:
        # Also after Ctrl-C, once the robots have stopped.
        print(f"{tally.reports} reports in {tally.seconds:.1f} s, {tally.dropped} dropped, "
              f"{tally.missed} missed; {len(addresses) - len(missing)} of {len(addresses)} "
              f"robots drove, {tally.stopped} stopped before something", flush=True)
    return 1 if missing else 0


def main() -> int:
    parser = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    parser.add_argument("addresses", type=int, nargs="*", default=[11, 22, 33, 44])
    parser.add_argument("--simulator", action="store_true")
    parser.add_argument("--seconds", type=float, help="end after this long (default: Ctrl-C)")
    args = parser.parse_args()
    quibolink.load(simulator=args.simulator)
    try:
        return asyncio.run(run(args.addresses, args.seconds))
    except KeyboardInterrupt:
        return 130  # the robots are stopped by now


if __name__ == "__main__":
    sys.exit(main())
