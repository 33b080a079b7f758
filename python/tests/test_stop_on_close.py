"""Leaving the link stops the robots: however a program lets go of its Link
(the block's end, an exception, Ctrl-C, the interpreter's exit) each robot
gets wheel speeds 0 within 300 ms and keeps the rest of its command; robots
that do not confirm are named; waits of other threads end; nothing of the
old link (speeds, a pause) reaches the next one. On simulated robots."""
import logging
import textwrap
import threading
import time

import observed
import pytest
from stand_in import RecordingLibrary
from waiting import WAIT, wait_until

import quibolink
from quibolink import Command, Library, LinkClosed

STOP_WITHIN_S = 0.3

# A robot driving at speed 127 in the open, and how the program lets go.
DRIVING = """
with quibolink.Link([11]) as link:
    drive(link[11], 127)
    {}
"""
ENDINGS = {
    "the block's end": DRIVING.format("mark()"),
    "an exception": DRIVING.format("mark()\n    raise RuntimeError('a fault of the program')"),
    "Ctrl-C": DRIVING.format("print('driving', flush=True)\n    time.sleep(60)"),
    "the interpreter's exit": textwrap.dedent("""
        link = quibolink.Link([11])
        link.start()
        drive(link[11], 127)
        mark()
    """),
}


@pytest.mark.parametrize("ending", ENDINGS)
def test_however_the_program_lets_go_the_robot_stops_within_300_ms(simulator, arena, tmp_path,
                                                                   ending):
    arena("11 300 400 0")
    picture, record = tmp_path / "end.svg", tmp_path / "record.json"
    observed.run(["-c", ENDINGS[ending]], 11, picture, record,
                 interrupt_on="driving" if ending == "Ctrl-C" else None)
    observed.assert_stopped_within(STOP_WITHIN_S, picture, record, 127)


def test_the_stop_keeps_the_rest_of_the_command_and_nothing_reaches_the_next_link(
        simulator, arena):
    arena("11 300 400 0")
    with quibolink.Link([11]) as link:
        link[11].send_complete(green=80, flags=(quibolink.FLAG1_FRONT_IRS, 0), small_leds=0x11,
                               timeout=2)
        link[11].speed(60, 60)
        wait_until("robot 11 to move", lambda: link[11].motor_steps[0] > 0)
        # A raw pause the program forgot: it would hold up the stop, and the next link.
        simulator.stopTransferData()
    command = quibolink.RobotCommand()
    simulator.getRobotCommand(11, command)
    assert (command.leftSpeed, command.rightSpeed, command.green, command.smallLeds) == \
        (0, 0, 80, 0x11)
    with quibolink.Link([11]) as again:
        assert again.state == quibolink.LinkState.RUNNING, "the old pause went on"
        robot = again[11]
        # The simulated robot starts afresh: steps 0 and nothing to drive it.
        wait_until("reports of this link", lambda: robot.stats().reports >= 10)
        time.sleep(STOP_WITHIN_S)
        assert robot.motor_steps == (0, 0), "the next link drove the robot on"
        assert robot.command == Command(0, 80, 0, (quibolink.FLAG1_FRONT_IRS, 0), 0, 0, 0x11)
        robot.send(red=10, timeout=2)


def test_stop_on_close_false_leaves_the_robots_as_they_are(simulator, arena):
    arena("11 300 400 0")
    with quibolink.Link([11], stop_on_close=False) as link:
        link[11].speed(40, -40)
    assert link.closed
    command = quibolink.RobotCommand()
    simulator.getRobotCommand(11, command)
    assert (command.leftSpeed, command.rightSpeed) == (40, -40)
    with pytest.raises(ValueError, match="stop_on_close must be True or False"):
        quibolink.Link([11], stop_on_close=2)


def hold_a_pause_in_another_thread(simulator, link):
    """Another thread pauses the link until the close is over."""
    paused, closed = threading.Event(), threading.Event()

    def hold():
        simulator.stopTransferData()
        paused.set()
        closed.wait(WAIT)

    holder = threading.Thread(target=hold)
    holder.start()
    paused.wait(WAIT)
    return lambda: (closed.set(), holder.join())


def no_hold(simulator, link):
    return lambda: None


@pytest.mark.parametrize("robots, hold, named", [
    # Robots 71..78 are not in the arena: they never answer.
    ([11, *range(71, 79)], no_hold, "robots 71, 72, 73, 74, 75, 76, 77, 78 did not confirm"),
    ([11], hold_a_pause_in_another_thread, "robot 11 did not confirm its stop within 0.3 s: it "
                                           "may still be driving (the link is PAUSED)"),
])
def test_robots_that_do_not_confirm_the_stop_are_named_after_one_wait_for_all(
        simulator, arena, caplog, robots, hold, named):
    arena("11 300 400 0")
    caplog.set_level(logging.WARNING, logger="quibolink")
    link = quibolink.Link(robots)
    link.start()
    release = hold(simulator, link)
    try:
        started = time.monotonic()
        link.close()
        took = time.monotonic() - started
    finally:
        release()
    warnings = [r.getMessage() for r in caplog.records if r.name == "quibolink"
                and r.levelno == logging.WARNING and "confirm" in r.getMessage()]
    assert len(warnings) == 1 and named in warnings[0], warnings
    # One wait of 0.3 s for all of them, not one per robot (2.4 s for 8).
    assert STOP_WITHIN_S <= took < 1.5


def test_the_close_ends_the_waits_and_writes_of_other_threads_at_once(simulator, arena):
    arena("11 300 400 0")  # robot 77 never answers: a send to it waits its whole time-out
    link = quibolink.Link([11, 77])
    with link:
        outcomes = []

        def wait_in_send():
            try:
                link[77].send_complete(red=100, timeout=10)
            except Exception as error:  # noqa: BLE001 (the outcome is the test's)
                outcomes.append((type(error), time.monotonic()))

        def keep_driving():
            try:
                while True:
                    link[11].speed(60, 60)
            except LinkClosed:
                outcomes.append((LinkClosed, time.monotonic()))

        threads = [threading.Thread(target=wait_in_send) for _ in range(3)]
        threads.append(threading.Thread(target=keep_driving))
        for thread in threads:
            thread.start()
        wait_until("robot 11 to move", lambda: link[11].motor_steps[0] > 0)
        time.sleep(0.1)  # the sends are waiting by now
        closing = time.monotonic()
    for thread in threads:
        thread.join(WAIT)
    assert sorted(kind.__name__ for kind, _ in outcomes) == ["LinkClosed"] * 4
    assert all(at - closing < 5 for _, at in outcomes), "not at once, at the time-out (10 s)"
    command = quibolink.RobotCommand()
    simulator.getRobotCommand(11, command)
    assert (command.leftSpeed, command.rightSpeed) == (0, 0), "a write came after the stop"


def test_ctrl_c_during_the_stop_does_not_cut_it_short():
    interrupted = []

    def message_is_sent(address):
        if not interrupted:
            interrupted.append(address)
            raise KeyboardInterrupt
        return 1

    recorder = RecordingLibrary(messageIsSent=message_is_sent)
    link = quibolink.Link([11], library=Library(recorder))
    link.start()
    recorder.calls.clear()
    with pytest.raises(KeyboardInterrupt):
        link.close()
    assert link.closed
    names = recorder.names()
    # Stopped once more after the Ctrl-C, confirmed, and only then the link's stop.
    assert names.count("setLeftSpeed") == 2 and names.count("resetMessageIsSentFlag") == 2
    last_look = max(i for i, name in enumerate(names) if name == "messageIsSent")
    assert names.index("stopCommunication") > last_look
