"""Waiting for deliveries, one robot's or a whole fleet's with one time-out,
in short steps, so that Ctrl-C and the program's other signal handlers run
during the wait (one long C wait would hold them off until its time-out).
Each step looks at the delivery states, then waits for the next look:
today a short sleep; given a descriptor of the library that becomes ready
when a delivery state changes, a select() on it (next_look below)."""
from __future__ import annotations

import math
import time
from typing import Any, Callable, Sequence

# Between two looks at the delivery states: a delivery is seen at most this
# late, and a signal handled at most this late.
POLL_SECONDS = 0.001

# As the header tells it: each exchange (one every 4 ms) serves one group of
# four robots in use, so a robot gets its command once every groups x 4 ms.
ROBOTS_PER_GROUP = 4
EXCHANGE_SECONDS = 0.004
# A delivery takes two of the robot's turns and a report after the second;
# a turn whose report is lost (share p) costs one more turn. In 16 turns a
# robot misses only when 13 reports in a row are lost: at 20 % loss about
# once in a billion.
FLEET_TURNS = 16


def poll(seconds_left: float) -> None:
    """The next look at the delivery states: after a short sleep."""
    time.sleep(min(POLL_SECONDS, max(seconds_left, 0.0)))


def fleet_timeout(robots_in_use: int, at_least: float) -> float:
    """FLEET_TURNS turns of each robot with this many robots in use (1.6 s
    with 100 robots), and never less than `at_least` seconds."""
    groups = max(1, math.ceil(robots_in_use / ROBOTS_PER_GROUP))
    return max(at_least, FLEET_TURNS * groups * EXCHANGE_SECONDS)


def wait_delivered(library: Any, addresses: Sequence[int], timeout: float,
                   given_up: Callable[[], bool] = lambda: False,
                   next_look: Callable[[float], object] = poll) -> list[int]:
    """Resets each robot's delivery state, then waits until every one is
    delivered, at most `timeout` seconds in all. Returns the addresses not
    delivered, in the order given: those still waiting at the time-out or
    once given_up() is true, and those that left the robots in use (no
    longer found by messageIsSent()); [] when all were delivered.
    next_look(seconds left) returns when the states may have changed, or
    soon enough for signals to be handled."""
    deadline = time.monotonic() + timeout
    for address in addresses:
        library.resetMessageIsSentFlag(address)
    look = library.messageIsSent
    pending, left = list(addresses), set()
    while pending and not given_up():
        still = []
        for address in pending:
            state = look(address)
            if state == 0:
                still.append(address)
            elif state == -1:
                left.add(address)
        pending = still
        if not pending:
            break
        seconds_left = deadline - time.monotonic()
        if seconds_left < 0:
            break
        next_look(seconds_left)
    missing = set(pending) | left
    return [address for address in addresses if address in missing]
