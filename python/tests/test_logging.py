"""The library's lines in Python's logging: while a link is open they go to
the logger "quibolink" (standard error lines at WARNING, standard output
lines at INFO) and not to the process's own streams; a handler that raises
does not reach C; after the close, and at exit, the library prints them
itself again."""
import logging
import os
import subprocess
import sys
import textwrap
import time

import pytest
from stand_in import RecordingLibrary
from waiting import wait_until

import quibolink
from quibolink import Library, _messages


def quibolink_lines(caplog):
    return [(r.levelno, r.getMessage()) for r in caplog.records if r.name == "quibolink"]


def test_the_librarys_lines_go_to_logging_while_the_link_is_open(simulator, arena, monkeypatch,
                                                                 caplog, capfd):
    arena("11 300 200 0")
    monkeypatch.setenv("QUIBO_SIM_UNPLUG", "50,150")
    caplog.set_level(logging.INFO, logger="quibolink")
    with quibolink.Link([11]):
        wait_until("the base station back",
                   lambda: (logging.WARNING, "base station back") in quibolink_lines(caplog))
    assert (logging.WARNING, "base station gone") in quibolink_lines(caplog)
    assert "base station" not in capfd.readouterr().err


def test_lines_of_the_callers_own_thread_reach_logging_too(simulator, arena, monkeypatch, caplog):
    arena("11 300 200 0")
    monkeypatch.setenv("QUIBO_SIM_LOSS", "lots")  # the start says it cannot read it
    caplog.set_level(logging.INFO, logger="quibolink")
    with quibolink.Link([11]):
        pass
    levels = {message: level for level, message in quibolink_lines(caplog)}
    assert levels.get("Could not find/open device") == logging.WARNING
    assert any(m.startswith("quibo-sim: QUIBO_SIM_LOSS") for m in levels)


def test_a_line_logged_while_the_main_thread_holds_the_gil_holds_up_no_exchange(
        simulator, arena, monkeypatch, caplog):
    """The logging handler needs the GIL; the link thread's line goes to it
    from the library's line thread, so the link keeps exchanging (about 250
    a second) while the main thread holds the GIL in one long call."""
    arena("11 300 200 0")
    monkeypatch.setenv("QUIBO_SIM_UNPLUG", "100,10")  # "base station gone" 100 ms in
    caplog.set_level(logging.INFO, logger="quibolink")
    with quibolink.Link([11]) as link:
        before, start = link.stats().exchanges, time.monotonic()
        sum(range(2 * 10**8))  # one C call: the GIL held all along, for a second or more
        rate = (link.stats().exchanges - before) / (time.monotonic() - start)
        wait_until("the line logged", lambda: (logging.WARNING, "base station gone")
                   in quibolink_lines(caplog))
    assert rate >= 100, f"{rate:.0f} exchanges a second while the GIL was held"


@pytest.mark.parametrize("stream, level", [(1, logging.INFO), (2, logging.WARNING)])
def test_each_stream_has_its_level(caplog, stream, level):
    caplog.set_level(logging.INFO, logger="quibolink")
    _messages.HANDLER(b"send error!", stream, None)
    assert quibolink_lines(caplog) == [(level, "send error!")]


def test_a_handler_that_raises_does_not_reach_the_library(simulator, arena, monkeypatch, capfd):
    arena("11 300 200 0")
    monkeypatch.setenv("QUIBO_SIM_UNPLUG", "0,100")

    class Broken(logging.Filter):
        def filter(self, record):
            raise RuntimeError("a broken filter")

    logger = logging.getLogger("quibolink")
    broken = Broken()
    logger.addFilter(broken)
    try:
        with quibolink.Link([11]) as link:
            wait_until("the base station back", lambda: link.state == quibolink.LinkState.RUNNING)
            link[11].send(red=10, timeout=2)
    finally:
        logger.removeFilter(broken)
    err = capfd.readouterr().err
    assert "a broken filter" not in err and "Exception ignored" not in err


@pytest.mark.parametrize("printing", ["startCommunication", "stopCommunication"])
def test_a_ctrl_c_that_comes_while_a_line_is_logged_is_not_lost(printing):
    """Ctrl-C during a start or stop that prints on the caller's thread comes
    out of the start or stop, and leaves the link closed."""
    handlers = []
    recorder = RecordingLibrary(
        setLinkMessageHandler=lambda handler, context: handlers.append(handler),
        **{printing: lambda *args: handlers[-1](b"Could not find/open device", 2, None)})

    class CtrlC(logging.Filter):
        def filter(self, record):
            raise KeyboardInterrupt

    logger = logging.getLogger("quibolink")
    ctrl_c = CtrlC()
    logger.addFilter(ctrl_c)
    try:
        link = quibolink.Link([11], library=Library(recorder))
        with pytest.raises(KeyboardInterrupt):
            with link:
                pass
    finally:
        logger.removeFilter(ctrl_c)
    assert link.closed
    assert recorder.names()[-2:] == ["stopCommunication", "setLinkMessageHandler"]
    assert not handlers[-1], "the handler is removed"


def test_after_the_close_the_library_prints_its_lines_itself(simulator, arena, monkeypatch,
                                                               caplog, capfd):
    arena("11 300 200 0")
    caplog.set_level(logging.INFO, logger="quibolink")
    with quibolink.Link([11]):
        pass
    monkeypatch.setenv("QUIBO_SIM_LOSS", "lots")
    simulator.startCommunication([11], 1)
    simulator.stopCommunication()
    assert "Could not find/open device" in capfd.readouterr().err
    assert quibolink_lines(caplog) == []


def test_at_exit_an_open_link_is_closed_before_the_interpreter_goes_away(simulator, arena,
                                                                         tmp_path):
    arena("11 300 200 0")
    program = tmp_path / "left_open.py"
    # The first atexit hook runs last: after the package's own.
    program.write_text(textwrap.dedent("""
        import atexit, logging, sys, time
        atexit.register(lambda: print("closed at exit:", link.closed, flush=True))
        import quibolink
        logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="%(name)s: %(message)s")
        link = quibolink.Link([11])
        link.start()
        link[11].speed(20, 20)
        deadline = time.monotonic() + 20
        while link.state != quibolink.LinkState.LOST and time.monotonic() < deadline:
            time.sleep(0.01)
        print("left open", flush=True)
    """))
    env = dict(os.environ, QUIBO_SIM_UNPLUG="0,20000")  # lines from the start to the end
    run = subprocess.run([sys.executable, str(program)], env=env, capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "quibolink: base station gone" in run.stdout
    assert run.stdout.splitlines()[-1] == "closed at exit: True"
    assert "Fatal" not in run.stderr and "Exception" not in run.stderr, run.stderr
