"""send() changes the fields it is given and confirms the whole command as
the library's table holds it; send_complete() sends every field, the ones
not given as 0. On simulated robots."""
import contextlib
import io
import os
import re
import threading
import time

import pytest
from stand_in import RecordingLibrary
from waiting import wait_until

import quibolink
from quibolink import Command, Library

# The package's own README, its long description: the first program.
README = os.path.join(os.path.dirname(__file__), "..", "README.md")


def test_send_changes_only_the_fields_given(simulator, arena):
    arena("11 300 400 0", "22 300 200 0")
    with quibolink.Link([11, 22]) as link:
        robot = link[11]
        other = link[22].command  # the table keeps what its entry held before
        robot.send_complete(blue=50, timeout=2)  # a known start: all else 0
        robot.speed(40, 40)
        robot.small_led(2, True)
        robot.send(green=100, flags=(quibolink.FLAG1_FRONT_IRS, 0), timeout=2)
        assert robot.command == Command(red=0, green=100, blue=50,
                                        flags=(quibolink.FLAG1_FRONT_IRS, 0), left=40, right=40,
                                        small_leds=0x04)
        steps = robot.motor_steps[0]
        wait_until("robot 11 to drive on", lambda: robot.motor_steps[0] > steps + 40)
        robot.send(timeout=2)  # no change: the command as it stands, confirmed
        assert robot.command.left == 40
        assert link[22].command == other, "robot 22 changed"


def test_send_complete_sends_every_field_and_zero_for_the_rest(simulator, arena):
    arena("11 300 400 0")
    with quibolink.Link([11]) as link:
        robot = link[11]
        robot.speed(40, 40)
        robot.color(100, 0, 0)
        robot.send_complete(green=100, timeout=2)
        assert robot.command == Command(0, 100, 0, (0, 0), 0, 0, 0)


def test_the_fields_of_send_are_named():
    recorder = RecordingLibrary()
    with quibolink.Link([11], library=Library(recorder)) as link:
        recorder.calls.clear()
        with pytest.raises(TypeError):
            link[11].send(100)  # send_complete takes them in order; send only by name
        assert recorder.calls == []


def test_the_readmes_python_example_runs_as_written(simulator, monkeypatch):
    with open(README) as f:
        example = re.search(r"```python\n(.*?)```", f.read(), re.S).group(1)
    for name in ("QUIBO_SIM_SCENE", "QUIBO_SIM_LOSS", "QUIBO_SIM_JOIN"):
        monkeypatch.delenv(name, raising=False)
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(compile(example, "python/README.md", "exec"), {})
    assert "did not confirm" not in printed.getvalue()
    readings = re.search(r"^\([^)]*\) \(([^)]*)\) \d+ (\d+) reports$", printed.getvalue(),
                         re.M)
    assert readings, printed.getvalue()
    assert any(int(v) > 0 for v in readings.group(1).split(",")), \
        "the readings it prints have come from the robot"
    assert int(readings.group(2)) > 0, "it counts the robot's reports"
    assert quibolink.library() is simulator


def test_a_send_to_a_robot_that_leaves_the_robots_in_use_is_not_delivered(simulator, arena):
    arena("11 300 200 0")
    with quibolink.Link([11, 77]) as link:
        started = time.monotonic()
        with pytest.raises(quibolink.NotDelivered):
            # 77 never answers; the list is made shorter while its send waits.
            timer = threading.Timer(0.2, lambda: simulator.setRobotAddresses([11], 1))
            timer.start()
            try:
                link[77].send(red=100, timeout=5)
            finally:
                timer.cancel()
        assert time.monotonic() - started < 4, "the wait went on after the robot had left"
