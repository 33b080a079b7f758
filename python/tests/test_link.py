"""The package on simulated robots: the C library's answers through the
binding, and the Pythonic layer (Link, Robot, send, NotDelivered)."""
import logging
import os
import resource
import sys
import threading
import time

import pytest
from waiting import wait_until

import quibolink
from quibolink._functions import MessageHandler


def test_results_have_their_c_types(simulator):
    simulator.setRobotAddresses([11, 22], 2)
    assert simulator.getRFQuality(11) == 100.0 and isinstance(simulator.getRFQuality(11), float)
    assert simulator.getRFQuality(99) == -1.0
    assert simulator.messageIsSent(99) == -1
    assert simulator.quibolinkVersion().count(".") == 2
    assert quibolink.is_simulator()


def test_arrays_come_back_and_limits_are_written_back(simulator):
    simulator.setRobotAddresses([11, 22], 2)
    levels = [150, 20]
    simulator.setRedForAll(levels)
    assert levels == [100, 20]
    assert simulator.getFlagTX(11, 0) == 0
    proximity = [-5] * 8
    simulator.getAllProximity(11, proximity)
    assert all(value >= 0 for value in proximity)


def test_a_robot_driven_at_a_wall_sees_it_with_its_front_sensors(simulator, arena):
    arena("11 1000 400 0", "22 300 400 0")  # 11 is 165 mm from the right wall
    with quibolink.Link([11, 22]) as link:
        robot = link[11]
        wait_until("a first proximity report", lambda: any(robot.proximity))
        before = max(robot.proximity[0], robot.proximity[7])
        robot.speed(80, 80)
        front = wait_until("the front sensors to rise",
                           lambda: (f := max(robot.proximity[0], robot.proximity[7])) > 1000 and f)
        robot.stop()
        assert before < 200 < front
        assert link[22].proximity[0] < 200, "robot 22 stood still in the open"


def test_send_is_delivered_and_keeps_the_other_robots_in_use(simulator, arena):
    arena("11 300 200 0", "22 300 400 0", "33 300 600 0")
    with quibolink.Link([11, 22, 33]) as link:
        link[22].send_complete(green=100, flags=(quibolink.FLAG1_FRONT_IRS, 0), small_leds=0x11,
                               timeout=2)
        assert simulator.getFlagTX(22, 0) == quibolink.FLAG1_FRONT_IRS
        for robot in link:
            assert robot.link_quality >= 0, f"{robot} is no longer in use"
        link[11].speed(20, 20)
        wait_until("robot 11 to move", lambda: link[11].motor_steps[0] > 0)


def test_send_to_a_robot_that_never_answers_raises_not_delivered(simulator, arena):
    arena("11 300 200 0")
    with quibolink.Link([11, 77]) as link:
        started = time.monotonic()
        with pytest.raises(quibolink.NotDelivered) as raised:
            link[77].send_complete(red=100, timeout=0.25)
        assert time.monotonic() - started >= 0.25
        assert raised.value.address == 77
        link[11].send_complete(blue=100, timeout=2)  # the link still serves the others


def test_send_to_an_address_no_longer_in_use_is_refused(simulator, arena):
    arena("11 300 200 0")
    with quibolink.Link([11]) as link:
        simulator.setRobotAddresses([12], 1)
        for call in (lambda: link[11].send_complete(timeout=0.1), lambda: link[11].send(red=1),
                     lambda: link[11].command, link[11].stats):
            with pytest.raises(quibolink.NotInUse, match="robot 11 is not among") as raised:
                call()
            assert isinstance(raised.value, LookupError) and raised.value.address == 11


def test_send_whose_robot_leaves_the_link_meanwhile_raises_not_delivered_at_once(
        simulator, arena, monkeypatch):
    arena("11 300 200 0", "22 300 400 0")
    monkeypatch.setenv("QUIBO_SIM_LOSS", "100")  # no reply comes back
    with quibolink.Link([22, 11]) as link:
        outcome = []

        def send():
            try:
                link[11].send(red=100, timeout=10)
                outcome.append("delivered")
            except quibolink.NotDelivered:
                outcome.append("not delivered")

        sender = threading.Thread(target=send)
        started = time.monotonic()
        sender.start()
        time.sleep(0.2)  # the send is waiting by now
        simulator.setRobotAddresses([22], 1)
        sender.join()
        assert outcome == ["not delivered"]
        assert time.monotonic() - started < 5, "at once, not at the time-out"


@pytest.mark.parametrize("interruption", [RuntimeError, KeyboardInterrupt])
def test_the_link_stops_when_the_block_ends_in_an_exception(simulator, arena, tmp_path,
                                                             monkeypatch, interruption):
    arena("11 300 200 0")
    # The simulator draws its picture when the link stops, and only then.
    picture = tmp_path / "stopped.svg"
    monkeypatch.setenv("QUIBO_SIM_SVG", str(picture))
    with pytest.raises(interruption):
        with quibolink.Link([11]) as link:
            link[11].speed(30, 30)
            wait_until("robot 11 to move", lambda: link[11].motor_steps[0] > 0)
            assert not picture.exists()
            raise interruption()
    assert picture.exists()
    steps = simulator.getLeftMotSteps(11)
    time.sleep(0.1)
    assert simulator.getLeftMotSteps(11) == steps, "the link still runs"


@pytest.mark.parametrize("arguments, priority, deadline_ms", [
    ({}, 10, 0), ({"priority": 0}, 0, 0), ({"priority": 30}, 30, 0),
    ({"command_timeout": 0.25}, 10, 250), ({"command_timeout": 0.0001}, 10, 1)])
def test_link_asks_newer_libraries_for_low_cpu_pacing_priority_and_deadline(
        monkeypatch, arguments, priority, deadline_ms):
    calls = []

    class Newer:
        cdll = type("cdll", (), {"setPacingMode": None})()

        def setPacingMode(self, mode):
            calls.append(("setPacingMode", mode))

        def setLinkPriority(self, value):
            calls.append(("setLinkPriority", value))

        def setCommandTimeout(self, value):
            calls.append(("setCommandTimeout", value))

        def startCommunication(self, addresses, count):
            calls.append(("startCommunication", addresses, count))

        def resumeTransferData(self):
            calls.append(("resumeTransferData",))

        def stopCommunication(self):
            calls.append(("stopCommunication",))

    monkeypatch.setattr(quibolink.constants, "PACING_LOW_CPU", 2, raising=False)
    # The robots' stop at the close has tests of its own (test_stop_on_close.py).
    with quibolink.Link([5, 6], library=Newer(), stop_on_close=False, **arguments):
        pass
    assert calls == [("setPacingMode", 2), ("setLinkPriority", priority),
                     ("setCommandTimeout", deadline_ms),
                     ("startCommunication", [5, 6], 2), ("resumeTransferData",),
                     ("stopCommunication",)]


@pytest.mark.parametrize("timeout, error", [(0, ValueError), (-1, ValueError),
                                            (float("inf"), ValueError), (3e6, ValueError),
                                            (True, TypeError), ("1", TypeError)])
def test_a_bad_command_timeout_is_refused_before_anything_starts(timeout, error):
    with pytest.raises(error, match="command_timeout"):
        quibolink.Link([5], library=object(), command_timeout=timeout)


def test_a_robot_left_unattended_stops_at_the_command_deadline(simulator, arena):
    arena("11 300 400 0")
    with quibolink.Link([11], command_timeout=0.2) as link:
        assert link.stats().commandTimeoutMs == 200
        link[11].speed(60, 60)
        wait_until("robot 11 to move", lambda: link[11].motor_steps[0] > 0)
        # Nothing changes the command from here on: the robot stops by itself.
        def standing_still():
            before = link[11].motor_steps
            time.sleep(0.1)
            return link[11].motor_steps == before
        wait_until("robot 11 to stop at its deadline", standing_still)
        assert (link[11].command.left, link[11].command.right) == (0, 0)
        moving = link[11].motor_steps[0]
        link[11].speed(60, 60)  # a command set again drives again
        wait_until("robot 11 to move again", lambda: link[11].motor_steps[0] > moving)
    with quibolink.Link([11]) as link:
        assert link.stats().commandTimeoutMs == 0, "the next link without one has none"


@pytest.mark.parametrize("priority, error", [(-1, ValueError), (100, ValueError),
                                             (True, ValueError), (2.5, TypeError),
                                             ("10", TypeError), (None, TypeError)])
def test_a_bad_priority_is_refused_before_anything_starts(priority, error):
    with pytest.raises(error, match="priority"):
        quibolink.Link([5], library=object(), priority=priority)


def real_time_allowed(priority):
    """Whether this process may give a thread SCHED_FIFO at `priority`."""
    with open("/proc/self/status") as f:
        effective = int(next(line for line in f if line.startswith("CapEff:")).split()[1], 16)
    cap_sys_nice = 23
    return bool(effective >> cap_sys_nice & 1) or \
        resource.getrlimit(resource.RLIMIT_RTPRIO)[0] >= priority


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="real-time priority is Linux's")
@pytest.mark.parametrize("arguments, priority", [({}, 10), ({"priority": 0}, 0)])
def test_the_priority_in_force_is_what_the_system_allows(simulator, arena, arguments, priority):
    arena("11 300 200 0")
    with quibolink.Link([11], **arguments) as link:
        expected = priority if real_time_allowed(priority) else 0
        # The counters count since the library was loaded: wait for this link's.
        before = link.stats().exchanges
        wait_until("the thread's exchanges", lambda: link.stats().exchanges > before + 2)
        assert link.stats().linkPriority == expected
    stats = quibolink.LinkStats()
    simulator.getLinkStats(stats)
    assert stats.linkPriority == 0, "no thread runs"


def test_simulator_variant_outside_an_install_tree_is_a_clear_error(simulator, monkeypatch):
    assert quibolink.load(simulator=True) is simulator, "QUIBOLINK_LIBRARY names it"
    monkeypatch.delenv(quibolink.ENVIRONMENT_VARIABLE)
    with pytest.raises(FileNotFoundError, match="QUIBOLINK_LIBRARY"):
        quibolink.load(simulator=True)


def test_load_says_which_library_it_loaded(simulator, caplog):
    caplog.set_level(logging.INFO, logger="quibolink")
    assert quibolink.load() is simulator
    assert quibolink.library_path() == simulator.path == os.environ["QUIBOLINK_LIBRARY"]
    assert [r.getMessage() for r in caplog.records if r.name == "quibolink"] == \
        [f"loaded <quibolink.Library {simulator.path}, the simulator variant>"]


def test_link_state_counters_and_base_stations(simulator, arena, monkeypatch):
    monkeypatch.setenv("QUIBO_SIM_STATIONS", "2")
    arena("11 300 200 0")
    assert quibolink.base_stations() == [("sim-1", "QUIBOSIM1"), ("sim-2", "QUIBOSIM2")]
    quibolink.select_base_station("QUIBOSIM2")
    try:
        with quibolink.Link([11]) as link:
            assert link.state == quibolink.LINK_RUNNING
            link[11].send_complete(red=10, timeout=2)
            stats = link[11].stats()
            assert stats.reports >= 1 and stats.deliveryLatencyUs > 0
            assert link.stats().exchanges >= 2
        assert simulator.getLinkState() == quibolink.LINK_DOWN
        with pytest.raises(TypeError):
            quibolink.select_base_station(7)
        with pytest.raises(ValueError):
            quibolink.select_base_station("x" * 64)
    finally:
        quibolink.select_base_station(None)


def test_the_message_handler_takes_the_lines_of_the_c_library(simulator, monkeypatch):
    monkeypatch.setenv("QUIBO_SIM_STATIONS", "0")
    lines = []
    handler = MessageHandler(
        lambda line, stream, context: lines.append((line.decode(), stream, context)))
    simulator.setLinkMessageHandler(handler, 5)
    try:
        simulator.startCommunication([11], 1)
        simulator.stopCommunication()  # prints what the limit on repeats held back
    finally:
        simulator.setLinkMessageHandler(None, None)
    assert ("Could not find/open device", 2, 5) in lines
