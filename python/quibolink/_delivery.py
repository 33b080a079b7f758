"""Waiting for deliveries in short sleeps, so that Ctrl-C and the program's
other signal handlers run during the wait (one long C wait would hold them
off until its time-out), and so that several robots' deliveries share one
time-out."""
from __future__ import annotations

import time
from typing import Any, Callable, Sequence

# Between two looks at the delivery states: a delivery is seen at most this
# late, and a signal handled at most this late.
POLL_SECONDS = 0.001


def wait_delivered(library: Any, addresses: Sequence[int], timeout: float,
                   given_up: Callable[[], bool] = lambda: False) -> list[int]:
    """Resets each robot's delivery state, then waits until every one is
    delivered, at most `timeout` seconds in all. Returns the addresses not
    delivered: those still waiting at the time-out or once given_up() is
    true, and those that left the robots in use (no longer found by
    messageIsSent()); [] when all were delivered."""
    deadline = time.monotonic() + timeout
    for address in addresses:
        library.resetMessageIsSentFlag(address)
    pending, left = list(addresses), []
    while pending and not given_up():
        states = [(address, library.messageIsSent(address)) for address in pending]
        left += [address for address, state in states if state == -1]
        pending = [address for address, state in states if state == 0]
        if pending and time.monotonic() > deadline:
            break
        if pending:
            time.sleep(POLL_SECONDS)
    return [address for address in addresses if address in pending or address in left]
