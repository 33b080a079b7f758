"""A Link's life: one open link per library, nothing after it has closed,
and waits that Ctrl-C ends at once with the link left sound."""
import inspect
import os
import signal
import threading
import time

import pytest
from stand_in import RecordingLibrary

import quibolink
from quibolink import Library, LinkClosed, LinkState, Robot

# Arguments for the robot methods that take some; every other public method
# is called without any.
ROBOT_ARGUMENTS = {"speed": (10, 10), "color": (0, 100, 0), "small_led": (3, True)}


def every_robot_call(robot):
    """(name, call) for each public method and property of a Robot."""
    calls = []
    for name, member in inspect.getmembers(Robot):
        if name.startswith("_") or name == "address":
            continue
        if isinstance(member, property):
            calls.append((name, lambda name=name: getattr(robot, name)))
        else:
            calls.append((name, lambda name=name: getattr(robot, name)(
                *ROBOT_ARGUMENTS.get(name, ()))))
    return calls


def every_link_call(link):
    return [("state", lambda: link.state), ("stats", link.stats)]


def test_every_call_before_the_start_and_after_the_close_raises_link_closed():
    recorder = RecordingLibrary(messageIsSent=1)
    link = quibolink.Link([11, 22], library=Library(recorder))
    calls = every_robot_call(link[11]) + every_link_call(link)

    def all_refused(phase):
        for name, call in calls:
            with pytest.raises(LinkClosed, match=phase):
                call()
        assert recorder.calls == [], f"{phase}: the library was called"

    all_refused("not started")
    with link:
        for name, call in calls:
            call()
    recorder.calls.clear()
    all_refused("closed")
    assert link.closed
    with pytest.raises(LinkClosed, match="closed: make a new Link"):
        link.start()
    # What describes the link, not the library's state, stays.
    assert 11 in link and link[22].address == 22 and len(link) == 2
    assert "closed" in repr(link) and "closed" in repr(link[11])
    link.close()  # harmless once closed
    assert recorder.calls == []


def test_a_second_link_while_one_is_open_is_refused_and_the_first_goes_on(simulator, arena):
    arena("11 300 200 0", "22 300 400 0")
    with quibolink.Link([11]) as first:
        with pytest.raises(RuntimeError, match=r"already open .*one link per process"):
            with quibolink.Link([22]):
                pass
        assert first.state == LinkState.RUNNING
        first[11].send_complete(green=100, timeout=2)
    with quibolink.Link([22]) as again:  # the first one's close ends its hold
        again[22].send_complete(blue=100, timeout=2)


def test_ctrl_c_ends_a_send_at_once_and_leaves_the_link_sound(simulator, arena):
    arena("11 300 200 0")  # robot 77 is not in the arena: every reply of it is lost
    with quibolink.Link([11, 77]) as link:
        sent = []

        def interrupt():
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)

        timer = threading.Timer(0.5, interrupt)
        timer.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                link[77].send_complete(red=100, timeout=8)
            arrived = time.monotonic()
        finally:
            timer.cancel()
        # The wait looks at the delivery state every millisecond; the bound is
        # for a busy machine.
        assert arrived - sent[0] < 0.5
        assert link.state == LinkState.RUNNING, "the link is left paused"
        link[11].send_complete(blue=100, timeout=2)
