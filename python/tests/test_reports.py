"""The robots' reports as a stream, on simulated robots: every report is
given in the order the library decoded it, with the fields its kind renews
as the robot's readings have them, or counted as dropped (a full buffer
lets its oldest go) or missed; a stream nobody takes from keeps the newest;
the stream ends with the link; other threads' waits feed it; a stream let
go of is forgotten."""
import asyncio
import gc
import threading
import time
import weakref

import pytest
from waiting import WAIT

import quibolink
from quibolink import ReportKind
from quibolink.aio import AsyncLink
from quibolink.reports import DEFAULT_BUFFER

ROBOTS = ("11 300 400 0", "22 300 200 0", "33 700 200 90")  # one group: each reports every 4 ms
BESIDE_4 = (0, 1, 2, 3, 5, 6, 7)


def part(values, positions):
    return {i: values[i] for i in positions}


# What each kind renews, as the robot's readings give it (the table frozen).
RENEWED = {
    ReportKind.PROXIMITY: lambda r: {"proximity": part(r.proximity, BESIDE_4),
                                     "status": r.status},
    ReportKind.GROUND: lambda r: {"ground": r.ground, "proximity": part(r.proximity, (4,)),
                                  "acceleration": part(r.acceleration, (0, 1)),
                                  "tv_remote": r.tv_remote},
    ReportKind.PROXIMITY_AMBIENT: lambda r: {
        "proximity_ambient": part(r.proximity_ambient, BESIDE_4), "selector": r.selector},
    ReportKind.GROUND_AMBIENT: lambda r: {
        "ground_ambient": r.ground_ambient, "proximity_ambient": part(r.proximity_ambient, (4,)),
        "acceleration": part(r.acceleration, (2,)), "battery": r.battery},
    ReportKind.ODOMETRY: lambda r: {"motor_steps": r.motor_steps, "odometry": r.odometry},
}


def pause(simulator):
    """Pauses the link once the exchange under way is done: the table holds still."""
    simulator.stopTransferData()
    stats = quibolink.LinkStats()
    simulator.getLinkStats(stats)
    deadline = time.monotonic() + WAIT
    while simulator.waitForExchange(max(stats.exchanges - 1, 0), 100_000) < stats.exchanges:
        assert time.monotonic() < deadline, "the exchange under way did not end"


def report_counts(link):
    return {robot.address: robot.stats().reports for robot in link}


def check_order(reports, link, start):
    """In the order the library decoded them; each robot's in turn."""
    order = {address: i for i, address in enumerate(link.addresses)}
    assert all((a.time, order[a.address]) < (b.time, order[b.address])
               for a, b in zip(reports, reports[1:])), "out of order"
    last = dict(start)
    kinds = list(ReportKind)
    previous = {}
    for report in reports:
        assert report.number > last[report.address], f"robot {report.address} again or back"
        if previous.get(report.address) and report.number == last[report.address] + 1:
            expected = kinds[(kinds.index(previous[report.address]) + 1) % len(kinds)]
            assert report.kind == expected, "the simulated robots send the kinds in turn"
        last[report.address], previous[report.address] = report.number, report.kind
        assert set(report.fields) == set(RENEWED[report.kind](link[report.address])), report


@pytest.mark.parametrize("buffer, slow, drops", [
    (DEFAULT_BUFFER, False, False),
    (2, False, True),  # 3 reports an exchange: the oldest goes
    # A program busy elsewhere between reports: the stream looks late, the
    # robots have reported again meanwhile (missed).
    (DEFAULT_BUFFER, True, False),
])
def test_every_report_comes_in_order_or_is_counted(simulator, arena, buffer, slow, drops):
    arena(*ROBOTS)
    with quibolink.Link([11, 22, 33]) as link:
        # Served once at least: a robot's counters are this link's from then on.
        link.send_all(left=60, right=60, timeout=2)
        pause(simulator)
        reports = link.reports(buffer=buffer)
        start = report_counts(link)
        simulator.resumeTransferData()
        watchdog = threading.Timer(WAIT, link.close)  # should the counts never add up
        watchdog.start()
        taken, final = [], None
        try:
            while final is None or \
                    len(taken) + reports.buffered + reports.dropped + reports.missed < \
                    sum(final[a] - start[a] for a in final):
                report = next(reports, None)
                if report is None:
                    break
                taken.append(report)
                if slow and len(taken) % 50 == 0:
                    time.sleep(0.05)
                if final is None and len(taken) >= 300:
                    pause(simulator)  # the stream's last look comes with the pause's event
                    final = report_counts(link)
        finally:
            watchdog.cancel()
        assert link.phase == "open", "the reports did not add up"
        assert len(taken) + reports.buffered + reports.dropped + reports.missed == \
            sum(final[a] - start[a] for a in final)
        assert (reports.dropped > 0) == drops
        if slow:  # else a busy machine may make the stream look late too, now and then
            assert reports.missed > 0
        check_order(taken, link, start)
        if not drops:  # else robot 11's, the first of each exchange, are the ones dropped
            odometry = [r.fields["odometry"][0] for r in taken
                        if r.address == 11 and r.kind == ReportKind.ODOMETRY]
            assert odometry == sorted(odometry) and odometry[-1] > 0, "robot 11 drives ahead"
        # A robot's last five reports, one of each kind, hold what the table holds.
        for address in link.addresses:
            last = [r for r in taken if r.address == address and r.number > final[address] - 5]
            if len(last) == 5:
                for report in last:
                    assert report.fields == RENEWED[report.kind](link[address]), report
        simulator.resumeTransferData()


def test_a_stream_nobody_takes_from_keeps_the_newest_and_counts_the_rest(simulator, arena):
    arena(*ROBOTS)

    async def main():
        async with AsyncLink([11, 22, 33]) as link:
            await link.send_all(timeout=2)  # counters of this link's from now on
            pause(simulator)
            reports = link.reports(buffer=12)
            start = report_counts(link)
            simulator.resumeTransferData()
            await asyncio.sleep(0.5)  # the loop takes the reports in, the program none
            pause(simulator)
            await asyncio.sleep(0.2)  # the pause's event: the loop's last look
            final = report_counts(link)
            counted = (reports.buffered, reports.dropped, reports.missed)
            taken = [await reports.__anext__() for _ in range(12)]
            check_order(taken, link, start)
            simulator.resumeTransferData()
            return start, final, counted, taken
    start, final, (buffered, dropped, missed), taken = asyncio.run(main())
    assert buffered == 12 and dropped > 0
    assert buffered + dropped + missed == sum(final[a] - start[a] for a in final)
    assert {r.address: r.number for r in taken} == final, "each robot's newest kept"
    if missed == 0:  # every exchange looked at: the last 4 of each robot
        assert sorted((r.address, r.number) for r in taken) == \
            sorted((a, final[a] - k) for a in final for k in range(4))


def test_the_stream_ends_with_the_link(simulator, arena):
    arena("11 300 400 0")
    with quibolink.Link([11]) as link:
        threading.Timer(0.3, link.close).start()
        started = time.monotonic()
        taken = sum(1 for _ in link.reports())
    assert taken > 0 and link.closed and time.monotonic() - started < WAIT / 4

    async def main():
        async with AsyncLink([11]) as link:
            asyncio.get_running_loop().call_later(0.3, asyncio.ensure_future, link.close())
            return sum([1 async for _ in link.reports()])
    assert asyncio.run(main()) > 0


def test_other_threads_waits_feed_the_stream_and_their_sends_are_delivered(simulator, arena):
    arena(*ROBOTS)
    with quibolink.Link([11, 22, 33]) as link:
        reports = link.reports(buffer=50)
        link[11].send(red=10, timeout=2)  # its wait takes the events: the stream's look
        assert reports.buffered > 0
        failures = []

        def send(robot):
            try:
                for level in range(20):
                    robot.send(green=level, timeout=2)
            except Exception as error:  # noqa: BLE001 (the outcome is the test's)
                failures.append(error)

        senders = [threading.Thread(target=send, args=(robot,)) for robot in link
                   for _ in range(2)]
        for sender in senders:
            sender.start()
        taken = [next(reports) for _ in range(200)]
        for sender in senders:
            sender.join(WAIT)
        assert failures == [] and {r.address for r in taken} == {11, 22, 33}


def test_a_stream_let_go_of_is_forgotten(simulator, arena):
    arena("11 300 400 0")
    with quibolink.Link([11]) as link:
        gone = weakref.ref(link.reports())
        gc.collect()
        assert gone() is None
        link[11].send(red=1, timeout=2)  # the link's waits go on without it

    async def main():
        async with AsyncLink([11]) as link:
            gone = weakref.ref(link.reports())
            gc.collect()
            await link[11].send(red=2, timeout=2)
            return gone
    assert asyncio.run(main())() is None


def test_the_buffer_is_a_number_of_reports(simulator, arena):
    arena("11 300 400 0")
    with quibolink.Link([11]) as link:
        for buffer, error in ((0, ValueError), (True, ValueError), (1.5, TypeError)):
            with pytest.raises(error, match="buffer must be"):
                link.reports(buffer=buffer)
        assert repr(link.reports(buffer=3)) == \
            "<quibolink.Reports 0 buffered, 0 dropped, 0 missed>"
