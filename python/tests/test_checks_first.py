"""The Pythonic layer checks every argument of a call before the call reaches
the library: a call that raises has changed nothing, and its message names
the Python argument and its unit."""
import math

import pytest
from stand_in import RecordingLibrary

import quibolink
from quibolink import Library


@pytest.fixture
def robot():
    """Robot 11 of an open link on the stand-in, its calls so far forgotten;
    every delivery is confirmed at once."""
    recorder = RecordingLibrary(messageIsSent=1)
    link = quibolink.Link([11, 22], library=Library(recorder))
    link.start()
    recorder.calls.clear()
    yield link[11], recorder
    link.close()


@pytest.mark.parametrize("call, error, message", [
    (lambda r: r.speed(50, 500), ValueError, r"right must be -127\.\.127"),
    (lambda r: r.speed(-128, 0), ValueError,
     r"left must be -127\.\.127 \(one unit about 1\.25 mm/s\)"),
    (lambda r: r.speed(1.5, 0), TypeError, "left must be a whole number"),
    (lambda r: r.speed(True, 0), ValueError, "left must be a whole number"),
    (lambda r: r.color(0, 0, 101), ValueError, r"blue must be 0\.\.100 \(percent\)"),
    (lambda r: r.color(0, "1", 0), TypeError, "green must be a whole number"),
    (lambda r: r.small_led(9, True), ValueError, r"led must be 0\.\.7"),
    (lambda r: r.small_led(-1, True), ValueError, r"led must be 0\.\.7"),
    (lambda r: r.small_led(3, 2), ValueError, "on must be True or False"),
    (lambda r: r.small_led(3, "on"), TypeError, "on must be True or False"),
    (lambda r: r.send_complete(timeout=-1), ValueError, "timeout must be a finite number of "
                                                        "seconds >= 0, got -1"),
    (lambda r: r.send_complete(timeout=math.nan), ValueError, "finite number of seconds"),
    (lambda r: r.send_complete(timeout=math.inf), ValueError, "finite number of seconds"),
    (lambda r: r.send_complete(timeout=None), TypeError, "timeout must be a number of seconds, "
                                                         "not NoneType"),
    (lambda r: r.send_complete(timeout="1"), TypeError, "number of seconds"),
    (lambda r: r.send_complete(flags=(1, 2, 3)), ValueError, "flags must be a pair .* 3 values"),
    (lambda r: r.send_complete(flags=(1,)), ValueError, "flags must be a pair"),
    (lambda r: r.send_complete(flags=7), TypeError, "flags must be a pair"),
    (lambda r: r.send_complete(flags=(1, 256)), ValueError, r"flags\[1\] must be 0\.\.255"),
    (lambda r: r.send_complete(red=200), ValueError, r"red must be 0\.\.100"),
    (lambda r: r.send_complete(left=30, right=128), ValueError, "right must be"),
    (lambda r: r.send_complete(small_leds=256), ValueError, r"small_leds must be 0\.\.255"),
    (lambda r: r.send(green=100, timeout=-1), ValueError, "timeout must be a finite number"),
    (lambda r: r.send(green=100, timeout=None), TypeError, "number of seconds"),
    (lambda r: r.send(green=101), ValueError, r"green must be 0\.\.100"),
    (lambda r: r.send(left=-128), ValueError, r"left must be -127\.\.127"),
    (lambda r: r.send(flags=(1, 2, 3)), ValueError, "flags must be a pair"),
    (lambda r: r.send(small_leds=-1), ValueError, "small_leds must be"),
])
def test_a_refused_call_changes_nothing(robot, call, error, message):
    robot, recorder = robot
    with pytest.raises(error, match=message):
        call(robot)
    assert recorder.calls == []


def test_the_whole_ranges_are_accepted(robot):
    robot, recorder = robot
    robot.speed(-127, 127)
    robot.color(0, 100, 0)
    robot.small_led(7, False)
    robot.small_led(0, 1)
    robot.send_complete(100, 0, 100, (255, 255), -127, 127, 255, timeout=0)
    robot.send_complete(timeout=1e9)  # delivered at once by the stand-in
    assert ("setSpeeds", (11, -127, 127)) in recorder.calls, "both wheels in one store"
    packets = [args for name, args in recorder.calls if name == "setCompletePacket"]
    assert len(packets) == 2
    address, red, green, blue, flags, left, right, small_leds = packets[0]
    assert (address, red, green, blue, list(flags), left, right, small_leds) == \
        (11, 100, 0, 100, [255, 255], -127, 127, 255)


@pytest.mark.parametrize("addresses, error, message", [
    (range(101), ValueError, "at most 100 robots, got 101"),
    ([11, 70000], ValueError, r"addresses\[1\] must be 0\.\.65535, got 70000"),
    ([-1], ValueError, r"addresses\[0\] must be 0\.\.65535"),
    ([11, 22, 11], ValueError, "address 11 is given twice"),
    ([True], ValueError, r"addresses\[0\] must be a whole number"),
    (["11"], TypeError, r"addresses\[0\] must be a whole number"),
    ([11.0], TypeError, r"addresses\[0\] must be a whole number"),
    ("11", TypeError, "sequence of robot addresses"),
    (11, TypeError, "sequence of robot addresses"),
])
def test_a_link_refuses_addresses_it_cannot_serve(addresses, error, message):
    recorder = RecordingLibrary()
    with pytest.raises(error, match=message):
        quibolink.Link(addresses, library=Library(recorder))
    assert recorder.calls == []


def test_a_link_takes_100_robots_and_the_whole_address_range():
    recorder = RecordingLibrary()
    with quibolink.Link([0, 65535, *range(1, 99)], library=Library(recorder)) as link:
        assert len(link) == 100
    (name, (_, count)), = [call for call in recorder.calls if call[0] == "startCommunication"]
    assert count == 100
