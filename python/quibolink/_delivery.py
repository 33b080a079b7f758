"""Waiting for a delivery in short sleeps, so that Ctrl-C and the program's
other signal handlers run during the wait (one long C wait would hold them
off until its time-out)."""
from __future__ import annotations

import time
from typing import Any

# Between two looks at the delivery state: a delivery is seen at most this
# late, and a signal handled at most this late.
POLL_SECONDS = 0.001


def wait_delivered(library: Any, address: int, timeout: float) -> bool:
    """Resets the robot's delivery state, then waits until it is delivered:
    True, or False once `timeout` seconds have passed first or the robot has
    left the robots in use (no longer found by messageIsSent())."""
    deadline = time.monotonic() + timeout
    library.resetMessageIsSentFlag(address)
    while True:
        state = library.messageIsSent(address)
        if state != 0:
            return state == 1
        if time.monotonic() > deadline:
            return False
        time.sleep(POLL_SECONDS)
