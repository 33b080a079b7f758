"""quibolink.aio on simulated robots: awaited sends that deliver or name the
robots not delivered, a fleet of 100 under loss; a cancellation that ends a
wait at once and leaves the link sound; no thread for a wait; the close's
stop of the robots without holding up the loop, and not cut short by a
cancellation; the same with and without the library's event descriptor;
a real asyncio program that Ctrl-C ends promptly with its robot stopped."""
import asyncio
import logging
import os
import threading
import time

import observed
import pytest
from waiting import WAIT

import quibolink
from quibolink import Command, Library, LinkClosed, NotDelivered
from quibolink._functions import FUNCTIONS
from quibolink.aio import AsyncLink

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
FLEET = list(range(101, 201))


@pytest.fixture(scope="module", params=["descriptor", "no descriptor"])
def library(request, simulator):
    """The simulator variant with its event descriptor, or bound without
    getLinkEventFd(), as on Windows: the link's task looks every 4 ms."""
    if request.param == "descriptor":
        return simulator
    return Library(simulator.cdll, simulator.path,
                   [entry for entry in FUNCTIONS if entry[0] != "getLinkEventFd"])


def stored_speeds(simulator, address):
    command = quibolink.RobotCommand()
    simulator.getRobotCommand(address, command)
    return command.leftSpeed, command.rightSpeed


def test_awaited_sends_deliver_and_name_the_robots_not_delivered(library, arena):
    arena("11 300 200 0", "22 300 400 0")  # 77 never answers

    async def main():
        async with AsyncLink([11, 22, 77], library=library) as link:
            await link[11].send(green=100, timeout=2)
            await link[22].send_complete(red=30, left=10, right=10, timeout=2)
            assert link[11].command.green == 100
            assert link[22].command == Command(30, 0, 0, (0, 0), 10, 10, 0)
            with pytest.raises(NotDelivered) as raised:
                await link.send_all({11: {"blue": 5}, 77: {"blue": 7}, 22: {"blue": 6}},
                                    timeout=0.4)
            assert (raised.value.addresses, raised.value.sent) == ((77,), 3)
            assert (link[11].command.blue, link[22].command.blue) == (5, 6)
            with pytest.raises(NotDelivered, match="robot 77: command not delivered within"):
                await link[77].send(red=1, timeout=0.2)
            await link.send_all({11: {}, 22: {}}, timeout=2)
            with pytest.raises(ValueError, match=r"red must be 0\.\.100"):
                await link[11].send(red=101)
    asyncio.run(main())


def test_send_all_reaches_a_fleet_of_100_under_loss(simulator, monkeypatch):
    for name in ("QUIBO_SIM_SCENE", "QUIBO_SIM_ROBOTS", "QUIBO_SIM_ROBOT_LOSS", "QUIBO_SIM_JOIN",
                 "QUIBO_SIM_STEP_US"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("QUIBO_SIM_LOSS", "20")

    async def main():
        async with AsyncLink(FLEET) as link:
            for red, green in [(10, 0), (0, 60), (30, 30)]:
                await link.send_all(red=red, green=green)  # the default time-out: 1.6 s
                assert {(r.command.red, r.command.green) for r in link} == {(red, green)}
    asyncio.run(main())


async def next_report(link):
    async for report in link.reports():
        return report


# Waits that last their whole time-out while the link is paused.
WAITS = {
    "send": lambda link: link[77].send(red=1, timeout=WAIT),
    "send_complete": lambda link: link[77].send_complete(red=1, timeout=WAIT),
    "send_all": lambda link: link.send_all(red=1, timeout=WAIT),
    "the next report": next_report,
}


@pytest.mark.parametrize("ending", ["task.cancel()", "asyncio.wait_for()"])
@pytest.mark.parametrize("wait", WAITS)
def test_a_cancellation_ends_a_wait_at_once_and_the_link_goes_on(library, arena, wait, ending):
    arena("11 300 200 0")

    async def main():
        # Not stopped at the close: 77 would hold it up for 0.3 s (tested below).
        async with AsyncLink([11, 77], library=library, stop_on_close=False) as link:
            library.stopTransferData()  # no exchange: nothing moves the wait
            started = time.monotonic()
            if ending == "task.cancel()":
                task = asyncio.create_task(WAITS[wait](link))
                await asyncio.sleep(0.2)
                task.cancel()
                with pytest.raises(asyncio.CancelledError):
                    await task
            else:
                with pytest.raises(asyncio.TimeoutError):
                    await asyncio.wait_for(WAITS[wait](link), 0.2)
            assert time.monotonic() - started < WAIT / 4, "the wait went on to its time-out"
            library.resumeTransferData()
            if wait != "the next report":
                assert link[77].command.red == 1, "the command stays stored"
            await link[11].send(green=20, timeout=2)
            assert (await next_report(link)).address == 11
    asyncio.run(main())


def test_the_waits_take_no_thread(simulator, arena):
    arena("11 300 200 0")  # 71..78 never answer

    async def consume(link):
        async for _ in link.reports():
            pass

    async def main():
        async with AsyncLink([11, *range(71, 79)]) as link:
            await link[11].send(red=1, timeout=2)
            before = threading.active_count()
            tasks = [asyncio.create_task(link[a].send(red=2, timeout=WAIT))
                     for a in range(71, 79) for _ in range(10)]
            tasks += [asyncio.create_task(link.send_all({a: {"green": 1}}, timeout=WAIT))
                      for a in range(71, 79)]
            tasks += [asyncio.create_task(consume(link)) for _ in range(10)]
            await asyncio.sleep(0.3)
            waiting = [t for t in tasks if not t.done()]
            during = threading.active_count()
            for task in tasks:
                task.cancel()
            await asyncio.gather(*tasks, return_exceptions=True)
            return len(waiting), len(tasks), before, during
    waiting, started, before, during = asyncio.run(main())
    assert waiting == started
    assert during == before, f"{during - before} threads for {started} waits"


def test_the_close_stops_the_robots_ends_the_waits_and_leaves_the_loop_running(
        simulator, arena, caplog):
    arena("11 300 200 0")  # 77 never answers: the stop waits its bound, 0.3 s, for it
    caplog.set_level(logging.WARNING, logger="quibolink")
    ticks = 0

    async def tick():
        nonlocal ticks
        while True:
            await asyncio.sleep(0.01)
            ticks += 1

    async def main():
        link = AsyncLink([11, 77])
        await link.start()
        link[11].speed(60, 60)
        waiting = asyncio.create_task(link[77].send(red=5, timeout=WAIT))
        ticker = asyncio.create_task(tick())
        await asyncio.sleep(0.1)
        started, ticks_before = time.monotonic(), ticks
        closing = asyncio.create_task(link.close())
        await asyncio.sleep(0.05)
        ended_at_once = waiting.done()
        await closing
        took, ticked = time.monotonic() - started, ticks - ticks_before
        with pytest.raises(LinkClosed, match="closed before the command was delivered"):
            await waiting
        ticker.cancel()
        return link, ended_at_once, took, ticked
    link, ended_at_once, took, ticked = asyncio.run(main())
    assert link.closed and ended_at_once
    assert stored_speeds(simulator, 11) == (0, 0)
    warnings = [r.getMessage() for r in caplog.records if "confirm" in r.getMessage()]
    assert warnings == ["robot 77 did not confirm its stop within 0.3 s: it may still be driving"]
    assert took >= 0.3
    # A loop held up by the close would tick once in it, not every 10 ms.
    assert ticked >= 5, f"{ticked} ticks in a close of {took:.2f} s"


def test_a_cancellation_during_the_close_does_not_cut_the_stop_short(simulator, arena, caplog):
    arena("11 300 200 0")
    caplog.set_level(logging.WARNING, logger="quibolink")

    async def main():
        link = AsyncLink([11, 77])
        await link.start()
        link[11].speed(60, 60)
        closing = asyncio.create_task(link.close())
        await asyncio.sleep(0.05)  # in the stop's wait, which 77 makes last 0.3 s
        closing.cancel()
        started = time.monotonic()
        with pytest.raises(asyncio.CancelledError):
            await closing
        return link, time.monotonic() - started
    link, after_cancel = asyncio.run(main())
    assert link.closed and after_cancel >= 0.2, "the stop's wait ended at the cancellation"
    assert stored_speeds(simulator, 11) == (0, 0)
    # Robot 11 confirmed its stop; 77 is named once the bound has passed.
    assert [r.getMessage() for r in caplog.records if "confirm" in r.getMessage()] == \
        ["robot 77 did not confirm its stop within 0.3 s: it may still be driving"]


def test_the_link_takes_links_arguments_and_its_waits_its_own_loop(simulator, arena):
    arena("11 300 200 0")
    with pytest.raises(ValueError, match="address 11 is given twice"):
        AsyncLink([11, 11])
    link = AsyncLink([11], stop_on_close=False, command_timeout=0.5)
    assert (11 in link, 12 in link, len(link), [r.address for r in link]) == \
        (True, False, 1, [11])
    with pytest.raises(KeyError, match="robot 12 is not on this link"):
        link[12]

    async def main():
        async with link:
            assert repr(link) == "<quibolink.aio.AsyncLink [11] open>"
            assert link.stats().commandTimeoutMs == 500 and str(link.state) == "RUNNING"
            assert repr(link[11]) == "<quibolink.aio.AsyncRobot 11, link open>"
            link[11].speed(30, -30)
            await link[11].send(red=7, timeout=2)
            with pytest.raises(RuntimeError, match="the event loop that started it"):
                await asyncio.to_thread(asyncio.run, link[11].send(red=1))
            assert link[11].command.red == 7, "stored before it was refused"
    asyncio.run(main())
    assert repr(link) == "<quibolink.aio.AsyncLink [11] closed>"
    assert stored_speeds(simulator, 11) == (30, -30), "stop_on_close=False stopped it"
    with pytest.raises(LinkClosed):
        asyncio.run(link[11].send(red=1))


# A send that waits for as long as it is given: the link paused by the loop's
# thread, whose pause the close ends. Robot 77 is not in the arena.
SEND_HELD_BACK = """
import asyncio
from quibolink.aio import AsyncLink

async def main():
    async with AsyncLink([11]) as link:
        drive(link[11], 127)
        quibolink.library().stopTransferData()
        print("driving", flush=True)
        await link[11].send(red=100, timeout=60)

asyncio.run(main())
"""


# A program whose event loop ends in the close's wait for the robots.
LOOP_ENDS_IN_THE_CLOSE = """
import asyncio
from quibolink.aio import AsyncLink

loop = asyncio.new_event_loop()
link = AsyncLink([11])
loop.run_until_complete(link.start())
drive(link[11], 127)
mark()
closing = loop.create_task(link.close())
loop.run_until_complete(asyncio.sleep(0))  # the close stored the stop; it waits
loop.close()
"""


def test_a_close_that_its_event_loop_let_go_of_still_stops_the_robot(simulator, arena,
                                                                      tmp_path):
    arena("11 300 400 0")
    picture, record = tmp_path / "end.svg", tmp_path / "record.json"
    run = observed.run(["-c", LOOP_ENDS_IN_THE_CLOSE], 11, picture, record)
    assert "Traceback" not in run.stderr, run.stderr
    observed.assert_stopped_within(0.3, picture, record, 127)


@pytest.mark.parametrize("program, speed, asyncio_ctrl_c", [
    (["-c", SEND_HELD_BACK], 127, True),
    ([os.path.join(EXAMPLES, "async_fleet.py"), "--simulator", "11"], 60, True),
    # A SIGINT handler of the program's own that raises KeyboardInterrupt in the loop.
    ([os.path.join(EXAMPLES, "async_fleet.py"), "--simulator", "11"], 60, False),
], ids=["a send held back, asyncio's Ctrl-C", "the example, asyncio's Ctrl-C",
        "the example, KeyboardInterrupt in the loop"])
def test_ctrl_c_ends_an_asyncio_program_promptly_with_its_robot_stopped(
        simulator, arena, tmp_path, program, speed, asyncio_ctrl_c):
    arena("11 300 400 0")
    picture, record = tmp_path / "end.svg", tmp_path / "record.json"
    run = observed.run(program, 11, picture, record,
                       interrupt_on="driving" if program[0] == "-c" else "watching",
                       interrupt_after=0 if program[0] == "-c" else 1.0,
                       asyncio_ctrl_c=asyncio_ctrl_c)
    observed.assert_stopped_within(0.3, picture, record, speed)
    # The wait ended at the Ctrl-C, not at its time-out (60 s) or never.
    assert run.ended_after_interrupt_s < WAIT / 2, run.stdout + run.stderr
