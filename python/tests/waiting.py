"""Waiting in a test for something to happen, with a generous bound."""
import time

WAIT = 20  # seconds; generous, machines are shared


def wait_until(what, condition):
    """The first true value of condition(), looked at every 10 ms; an
    AssertionError naming `what` once WAIT seconds have passed first."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.01)
    raise AssertionError(f"timed out waiting for {what}")
