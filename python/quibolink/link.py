"""The radio link as a context manager: one open link per library (the
library holds one link per process), started on entry; on exit its robots
are stopped and the link with them, after which its methods and its
robots' raise LinkClosed."""
from __future__ import annotations

import atexit
import enum
import logging
import os
import threading
import time
from typing import Any, Iterable, Iterator

from . import _checks, _messages, constants
from ._delivery import wait_delivered
from ._structs import LinkStats
from .errors import LinkClosed
from .robot import Robot

ADDRESS_RANGE = (0, 65535)  # what the radio carries
# The real-time priority a Link asks for its thread, where the system allows
# it: enough to keep the pace on a busy machine, low enough to leave room
# above it. 0 asks for none.
DEFAULT_LINK_PRIORITY = 10
PRIORITY_RANGE = (0, 99)
# How long a close waits, in all, for its robots to confirm their stop: the
# delivery takes a few exchanges of each robot's group, 12 ms with 4 robots,
# about 200 ms with 100.
STOP_TIMEOUT = 0.3  # seconds

logger = logging.getLogger("quibolink")


class LinkState(enum.IntEnum):
    """The link's state, as getLinkState() tells it."""
    DOWN = constants.LINK_DOWN        #: never started, or stopped
    WAITING = constants.LINK_WAITING  #: up, waiting for a base station not yet held
    RUNNING = constants.LINK_RUNNING  #: exchanging with the base station
    PAUSED = constants.LINK_PAUSED    #: up with a base station, paused
    LOST = constants.LINK_LOST        #: the base station went away: reconnecting
    BUSY = constants.LINK_BUSY        #: up, another program holds the base station


# The open Link of each library, and the lock that makes opening one a
# single step.
_open_links: dict[int, Link] = {}
_open_lock = threading.Lock()

_NEW, _OPEN, _CLOSING, _CLOSED = "not started", "open", "closing", "closed"


def _addresses(addresses: Any) -> tuple[int, ...]:
    if isinstance(addresses, (str, bytes)):
        raise TypeError("addresses must be a sequence of robot addresses, not "
                        f"{type(addresses).__name__}")
    try:
        listed = tuple(addresses)
    except TypeError:
        raise TypeError("addresses must be a sequence of robot addresses, not "
                        f"{type(addresses).__name__}") from None
    if len(listed) > constants.MAX_ROBOTS:
        raise ValueError(f"a link takes at most {constants.MAX_ROBOTS} robots, "
                         f"got {len(listed)} addresses")
    for i, address in enumerate(listed):
        _checks.whole_number(f"addresses[{i}]", address, *ADDRESS_RANGE)
    seen: set[int] = set()
    for address in listed:
        if address in seen:
            raise ValueError(f"address {address} is given twice")
        seen.add(address)
    return listed


# setCommandTimeout() takes whole milliseconds in an int.
_MAX_COMMAND_TIMEOUT_S = (2**31 - 1) / 1000


def _command_timeout(value: Any) -> float:
    seconds = _checks.seconds("command_timeout", value)
    if not 0 < seconds <= _MAX_COMMAND_TIMEOUT_S:
        raise ValueError("command_timeout must be more than 0 and at most "
                         f"{_MAX_COMMAND_TIMEOUT_S:g} seconds (None for no deadline), "
                         f"got {value!r}")
    return seconds


def _milliseconds(timeout: float | None) -> int:
    # At least 1 ms: 0 would turn the deadline off.
    return 0 if timeout is None else max(1, round(timeout * 1000))


class Link:
    """The radio link to a group of robots (at most 100, addresses
    0..65535, each once), as a context manager:

        with quibolink.Link([11, 22, 33]) as link:
            link[11].speed(30, 30)

    starts the link on entry and closes it on exit, also when the block
    ends in an exception or Ctrl-C, and at the interpreter's exit for a link
    still open. The close stops the robots first: wheel speeds 0 for every
    robot of the link still in use (LEDs and flags kept), a wait of at most
    0.3 s in all for the robots to confirm, a warning on the logger
    "quibolink" naming any that did not, then the link stops; a robot that
    got no stop would keep its last speeds. stop_on_close=False leaves the
    robots as they are (they drive on at their last speeds): for a program
    that stops them itself. `library` defaults to the one load() chose.
    One link per library may be open at a time. Once closed (after the
    `with` block, or close()) a Link stays closed: its methods and its
    robots' raise LinkClosed, and sends that other threads are waiting for
    end at once with LinkClosed; `closed`, `addresses`, `link[address]`,
    iterating and `address in link` still work. The link's thread sleeps
    between exchanges (low-CPU pacing) and asks for real-time priority
    `priority` (SCHED_FIFO, 1..99) where the system allows it, which keeps
    its pace on a busy machine; 0 asks for none. command_timeout (seconds,
    None for none) is the library's command deadline (setCommandTimeout()):
    a robot whose command this program has not changed for that long stops
    (wheel speeds 0), so that a program that hangs in a loop does not leave
    its robots driving; each call that changes a robot's command counts."""

    def __init__(self, addresses: Iterable[int], library: Any = None,
                 priority: int = DEFAULT_LINK_PRIORITY, stop_on_close: bool = True,
                 command_timeout: float | None = None) -> None:
        self.addresses = _addresses(addresses)
        self.priority = _checks.whole_number("priority", priority, *PRIORITY_RANGE)
        self.command_timeout = (None if command_timeout is None else
                                _command_timeout(command_timeout))
        self.stop_on_close = _checks.on_off("stop_on_close", stop_on_close)
        if library is None:
            from . import library as current
            library = current()
        self.library = library
        self.robots = tuple(Robot(self, a) for a in self.addresses)
        self._by_address = {robot.address: robot for robot in self.robots}
        self._phase = _NEW
        # Held by every write of the robots' commands, and by the close while
        # it ends the open phase: no write that began while the link was
        # open lands after the close's stop.
        self._gate = threading.RLock()
        self._closer: int | None = None  # the thread whose close is under way
        self._closed = threading.Event()

    def __repr__(self) -> str:
        return f"<quibolink.Link {list(self.addresses)} {self._phase}>"

    def __getitem__(self, address: int) -> Robot:
        try:
            return self._by_address[address]
        except (KeyError, TypeError):
            raise KeyError(f"robot {address!r} is not on this link") from None

    def __contains__(self, address: object) -> bool:
        try:
            return address in self._by_address
        except TypeError:
            return False

    def __iter__(self) -> Iterator[Robot]:
        return iter(self.robots)

    def __len__(self) -> int:
        return len(self.robots)

    @property
    def phase(self) -> str:
        """"not started", "open", "closing" (its robots being stopped) or
        "closed"."""
        return self._phase

    @property
    def closed(self) -> bool:
        """True once the link has been closed."""
        return self._phase == _CLOSED

    def _is_open(self) -> bool:
        return self._phase == _OPEN

    def _open_library(self) -> Any:
        """The library, while this link is open; else LinkClosed."""
        if self._phase != _OPEN:
            raise LinkClosed(f"the link to robots {list(self.addresses)} is not started: "
                             "use `with Link(...)` or start()" if self._phase == _NEW else
                             f"the link to robots {list(self.addresses)} is {self._phase}")
        return self.library

    def start(self) -> None:
        """Starts the link: the communication thread, the base station (or a
        wait for one), these robots in use. Raises RuntimeError when another
        link of the same library is open (the library holds one link per
        process), LinkClosed when this one was closed (make a new Link)."""
        if self._phase in (_CLOSING, _CLOSED):
            raise LinkClosed(f"the link to robots {list(self.addresses)} is closed: "
                             "make a new Link")
        with _open_lock:
            other = _open_links.get(id(self.library))
            if other is not None:
                raise RuntimeError(
                    f"quibolink: a link is already open ({other!r}); the library holds one "
                    "link per process: close that one first")
            _open_links[id(self.library)] = self
            self._phase = _OPEN
        lib = self.library
        try:
            _messages.install(lib)
            # A script that runs for hours should not keep a processor busy.
            if hasattr(lib, "setPacingMode"):
                lib.setPacingMode(constants.PACING_LOW_CPU)
            if hasattr(lib, "setLinkPriority"):
                lib.setLinkPriority(self.priority)
            # Set at every start, so that no earlier link's deadline stays.
            if hasattr(lib, "setCommandTimeout"):
                lib.setCommandTimeout(_milliseconds(self.command_timeout))
            elif self.command_timeout is not None:
                raise RuntimeError("command_timeout needs a library with setCommandTimeout() "
                                   f"(quibolink 1.1 or later), not {lib!r}")
            lib.startCommunication(list(self.addresses), len(self.addresses))
            _messages.raise_held_ctrl_c()
        except BaseException:
            self.close()
            raise

    def close(self) -> None:
        """Stops the robots (unless stop_on_close=False; see Link), then the
        link, and closes this Link for good; harmless when it is closed
        already. Ends this thread's pause (stopTransferData()), which would
        keep the stop from the robots and the next link paused. A Ctrl-C
        during the stop does not cut it short: it comes out of close()
        afterwards."""
        with self._gate:
            phase = self._phase
            if phase == _OPEN:
                self._phase = _CLOSING
                self._closer = threading.get_ident()
        if phase == _CLOSING:
            if self._closer != threading.get_ident():
                self._closed.wait()  # another thread's close: done once it is
            return
        if phase != _OPEN:
            self._phase = _CLOSED
            return
        interrupted = False
        try:
            interrupted = self._stop_robots()
        finally:
            try:
                self.library.stopCommunication()
            finally:
                self._phase = _CLOSED
                _messages.remove(self.library)
                with _open_lock:
                    _open_links.pop(id(self.library), None)
                self._closed.set()
        _messages.raise_held_ctrl_c()
        if interrupted:
            raise KeyboardInterrupt

    def _stop_robots(self) -> bool:
        """Ends this thread's pause and, with stop_on_close, gives the
        link's robots still in use wheel speeds 0 and waits for them all
        together, STOP_TIMEOUT in all; warns of those that did not confirm.
        True when Ctrl-C came meanwhile: the stop went on all the same."""
        lib = self.library
        deadline = time.monotonic() + STOP_TIMEOUT
        interrupted = False
        while True:
            try:
                lib.resumeTransferData()
                if not self.stop_on_close:
                    return interrupted
                in_use = [a for a in self.addresses if lib.getIdFromAddress(a) >= 0]
                for address in in_use:
                    lib.setLeftSpeed(address, 0)
                    lib.setRightSpeed(address, 0)
                unconfirmed = wait_delivered(lib, in_use, max(deadline - time.monotonic(), 0))
                break
            except KeyboardInterrupt:
                interrupted = True  # and once more from the start, within the same bound
        if unconfirmed:
            try:
                self._warn_unconfirmed(unconfirmed)
            except KeyboardInterrupt:
                interrupted = True
        return interrupted

    def _warn_unconfirmed(self, unconfirmed: list[int]) -> None:
        state = LinkState(self.library.getLinkState())
        robots = ", ".join(str(a) for a in unconfirmed)
        several = len(unconfirmed) > 1
        logger.warning("%s did not confirm %s stop within %s s: %s may still be driving%s",
                       f"robots {robots}" if several else f"robot {robots}",
                       "their" if several else "its", STOP_TIMEOUT,
                       "they" if several else "it",
                       "" if state == LinkState.RUNNING else f" (the link is {state.name})")

    def stop(self) -> None:
        """The same as close()."""
        self.close()

    @property
    def state(self) -> LinkState:
        """The link's state (a LinkState: RUNNING, WAITING, PAUSED, LOST, BUSY)."""
        return LinkState(self._open_library().getLinkState())

    def stats(self) -> LinkStats:
        """The link's counters (exchanges, sendsFailed, receivesFailed,
        repliesLost, reconnects, usSinceGoodExchange, exchangeRate) since the
        library was loaded, linkPriority, the link thread's real-time
        priority in force (0: the normal scheduler), commandTimeoutMs, the
        command deadline in force (0: none), and recordingDropped, the
        packets that recordings dropped (see setLinkRecording)."""
        stats = LinkStats()
        self._open_library().getLinkStats(stats)
        return stats

    def __enter__(self) -> Link:
        self.start()
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


def _forget_links_after_fork() -> None:
    """In a child of fork() (multiprocessing's default on Linux) the library's
    link is down and the parent's link stays the parent's: the parent's open
    Links are closed here without a stop, and the child may open its own."""
    global _open_lock
    # Another thread of the parent may have held these locks.
    _open_lock = threading.Lock()
    for link in _open_links.values():
        link._gate = threading.RLock()
        link._phase = _CLOSED
        link._closed = threading.Event()
        link._closed.set()
    _open_links.clear()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_forget_links_after_fork)


@atexit.register
def _close_at_exit() -> None:
    """Closes the links still open, their robots stopped, before the
    interpreter goes away, so that no robot drives on at its last speeds and
    no line of the library reaches a Python handler after it."""
    for link in list(_open_links.values()):
        link.close()
