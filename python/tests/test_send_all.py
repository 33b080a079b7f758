"""Link.send_all(): many robots' commands stored at once and one wait for all
of them, with a time-out that follows the number of robots in use; the
robots not delivered named, the others delivered; everything checked before
anything is stored; the wait ends at once on a close or Ctrl-C."""
import os
import signal
import threading
import time

import pytest
from stand_in import RecordingLibrary
from waiting import WAIT

import quibolink
from quibolink import Library, LinkClosed, NotDelivered, NotInUse

FLEET = list(range(101, 201))


@pytest.fixture
def fleet(simulator, monkeypatch):
    """100 simulated robots on the default table, each reply lost at `loss` percent."""
    def make(loss):
        for name in ("QUIBO_SIM_SCENE", "QUIBO_SIM_ROBOTS", "QUIBO_SIM_ROBOT_LOSS",
                     "QUIBO_SIM_JOIN", "QUIBO_SIM_STEP_US"):
            monkeypatch.delenv(name, raising=False)
        monkeypatch.setenv("QUIBO_SIM_LOSS", str(loss))
        return quibolink.Link(FLEET)
    return make


@pytest.mark.parametrize("loss", [0, 20])
def test_a_fleet_of_100_gets_its_commands_with_the_default_time_out_under_loss(fleet, loss):
    with fleet(loss) as link:
        for round, (red, green) in enumerate([(10, 0), (0, 60), (30, 30)]):
            link.send_all(red=red, green=green)  # raises NotDelivered for any robot missed
            assert {(r.command.red, r.command.green) for r in link} == {(red, green)}, round
        # One wait for all: well below one send() after the other (each >= 2 turns of 100 ms).
        started = time.monotonic()
        link.send_all({a: {"blue": a % 100} for a in FLEET})
        took = time.monotonic() - started
        assert [r.command.blue for r in link] == [a % 100 for a in FLEET]
        assert took < 100 * 0.2


def test_the_robots_not_delivered_are_named_and_the_others_have_their_commands(
        simulator, arena):
    arena("11 300 200 0", "22 300 400 0")  # 77 and 78 never answer
    with quibolink.Link([11, 77, 22, 78]) as link:
        link[22].speed(30, 30)
        before = {robot.address: robot.command for robot in link}  # the table keeps them
        with pytest.raises(NotDelivered) as raised:
            link.send_all({78: {"red": 5}, 11: {"green": 40}, 77: {"red": 5}, 22: {"blue": 9}},
                          timeout=0.4)
        error = raised.value
        assert isinstance(error, TimeoutError)
        assert (error.addresses, error.address, error.timeout, error.sent) == ((78, 77), 78, 0.4, 4)
        assert str(error) == "robots 78, 77: commands not delivered within 0.4 s (2 of 4 delivered)"
        assert link[11].command == before[11]._replace(green=40)
        assert link[22].command == before[22]._replace(blue=9), "the rest is kept"
        assert (link[22].command.left, link[22].command.right) == (30, 30)
        link.send_all({11: {}, 22: {}}, timeout=2)  # the robots that answer: confirmed as they stand


@pytest.mark.parametrize("robots_in_use, waited", [(2, 0.3), (100, 1.6)])
def test_the_default_time_out_follows_the_robots_in_use(robots_in_use, waited):
    recorder = RecordingLibrary(getNumRobots=robots_in_use,
                                messageIsSent=lambda address: 1 if address == 11 else 0)
    with quibolink.Link([11, 22], library=Library(recorder), stop_on_close=False) as link:
        started = time.monotonic()
        with pytest.raises(NotDelivered) as raised:
            link.send_all(red=1)
        assert raised.value.addresses == (22,) and raised.value.timeout == pytest.approx(waited)
        assert time.monotonic() - started >= waited


@pytest.mark.parametrize("call, error, message", [
    (lambda link: link.send_all(gren=1), TypeError, "'gren' is not a field of a command"),
    (lambda link: link.send_all(red=101), ValueError, r"red must be 0\.\.100"),
    (lambda link: link.send_all({11: {"left": 30}, 22: {"right": 128}}), ValueError,
     r"right must be -127\.\.127"),
    (lambda link: link.send_all({11: {"red": 1}, 99: {"red": 1}}), KeyError,
     "robot 99 is not on this link"),
    (lambda link: link.send_all({11: {"red": 1}}, red=1), TypeError, "not both"),
    (lambda link: link.send_all([(11, {"red": 1})]), TypeError, "must be a mapping"),
    (lambda link: link.send_all({11: ("red", 1)}), TypeError, r"changes\[11\] must be a mapping"),
    (lambda link: link.send_all({"11": {"red": 1}}), TypeError, "an address of changes"),
    (lambda link: link.send_all(red=1, timeout=-1), ValueError, "timeout must be"),
    (lambda link: link.send_all(red=1, timeout=True), TypeError, "timeout must be"),
    (lambda link: link.send_all({22: {"red": 1}, 33: {"red": 1}}), NotInUse,
     "robot 33 is not among the robots in use"),
])
def test_a_refused_send_all_stores_nothing(call, error, message):
    recorder = RecordingLibrary(messageIsSent=1,
                                getIdFromAddress=lambda address: -1 if address == 33 else 0)
    with quibolink.Link([11, 22, 33], library=Library(recorder), stop_on_close=False) as link:
        recorder.calls.clear()
        with pytest.raises(error, match=message):
            call(link)
        assert [name for name in recorder.names() if name != "getIdFromAddress"] == []


@pytest.mark.parametrize("ending", ["close", "Ctrl-C"])
def test_a_close_or_ctrl_c_ends_the_wait_at_once(simulator, arena, ending):
    arena("11 300 200 0")  # 77 never answers: the wait would last its whole time-out
    link = quibolink.Link([11, 77])
    with link:
        end = (link.close if ending == "close"
               else lambda: os.kill(os.getpid(), signal.SIGINT))
        timer = threading.Timer(0.3, end)
        timer.start()
        started = time.monotonic()
        try:
            with pytest.raises(LinkClosed if ending == "close" else KeyboardInterrupt):
                link.send_all(red=20, timeout=WAIT)
        finally:
            timer.cancel()
        assert time.monotonic() - started < WAIT / 4, "the wait went on to its time-out"
        if ending == "Ctrl-C":
            link.send_all({11: {"red": 30}}, timeout=2)  # the link is left sound
