"""Waiting for deliveries, one robot's or a whole fleet's with one time-out.
Each step looks at the delivery states (Deliveries), then waits for the
next look: in a thread, next_look (the link's events: a select() on the
library's event descriptor, so that Ctrl-C and the program's other signal
handlers run during the wait); in asyncio, the event loop (aio)."""
from __future__ import annotations

import math
import time
from typing import Any, Callable, Sequence

# As the header tells it: each exchange (one every 4 ms) serves one group of
# four robots in use, so a robot gets its command once every groups x 4 ms.
ROBOTS_PER_GROUP = 4
EXCHANGE_SECONDS = 0.004
# A delivery takes two of the robot's turns and a report after the second;
# a turn whose report is lost (share p) costs one more turn. In 16 turns a
# robot misses only when 13 reports in a row are lost: at 20 % loss about
# once in a billion.
FLEET_TURNS = 16


def fleet_timeout(robots_in_use: int, at_least: float) -> float:
    """FLEET_TURNS turns of each robot with this many robots in use (1.6 s
    with 100 robots), and never less than `at_least` seconds."""
    groups = max(1, math.ceil(robots_in_use / ROBOTS_PER_GROUP))
    return max(at_least, FLEET_TURNS * groups * EXCHANGE_SECONDS)


class Deliveries:
    """The delivery states of some robots, reset when it is made. look()
    is True once none is still waiting; missing() then names, in the order
    given, those not delivered: still waiting, or gone from the robots in
    use (no longer found by messageIsSent())."""

    def __init__(self, library: Any, addresses: Sequence[int]) -> None:
        self._addresses = list(addresses)
        for address in self._addresses:
            library.resetMessageIsSentFlag(address)
        self._is_sent = library.messageIsSent
        self._pending = list(self._addresses)
        self._left: set[int] = set()

    def look(self) -> bool:
        still = []
        for address in self._pending:
            state = self._is_sent(address)
            if state == 0:
                still.append(address)
            elif state == -1:
                self._left.add(address)
        self._pending = still
        return not still

    def missing(self) -> list[int]:
        missing = set(self._pending) | self._left
        return [address for address in self._addresses if address in missing]


def wait_delivered(library: Any, addresses: Sequence[int], timeout: float,
                   given_up: Callable[[], bool], next_look: Callable[[float], object]
                   ) -> list[int]:
    """Resets each robot's delivery state, then waits until every one is
    delivered, at most `timeout` seconds in all, or until given_up() is
    true. Returns the addresses not delivered (see Deliveries), [] when all
    were. next_look(seconds left) returns when the states may have changed,
    or soon enough for signals to be handled."""
    deadline = time.monotonic() + timeout
    deliveries = Deliveries(library, addresses)
    while not given_up() and not deliveries.look():
        seconds_left = deadline - time.monotonic()
        if seconds_left < 0:
            break
        next_look(seconds_left)
    return deliveries.missing()
