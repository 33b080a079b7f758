"""The radio link as a context manager: one open link per library (the
library holds one link per process), started on entry and always stopped on
exit, after which its methods and its robots' raise LinkClosed."""
from __future__ import annotations

import atexit
import enum
import os
import threading
from typing import Any, Iterable, Iterator

from . import _checks, _messages, constants
from ._structs import LinkStats
from .errors import LinkClosed
from .robot import Robot

ADDRESS_RANGE = (0, 65535)  # what the radio carries
# The real-time priority a Link asks for its thread, where the system allows
# it: enough to keep the pace on a busy machine, low enough to leave room
# above it. 0 asks for none.
DEFAULT_LINK_PRIORITY = 10
PRIORITY_RANGE = (0, 99)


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

_NEW, _OPEN, _CLOSED = "not started", "open", "closed"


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


class Link:
    """The radio link to a group of robots (at most 100, addresses
    0..65535, each once), as a context manager:

        with quibolink.Link([11, 22, 33]) as link:
            link[11].speed(30, 30)

    starts the link on entry and stops it on exit, also when the block ends
    in an exception or Ctrl-C. `library` defaults to the one load() chose.
    One link per library may be open at a time. Once closed (after the
    `with` block, or close()) a Link stays closed: its methods and its
    robots' raise LinkClosed; `closed`, `addresses`, `link[address]`,
    iterating and `address in link` still work. The link's thread sleeps
    between exchanges (low-CPU pacing) and asks for real-time priority
    `priority` (SCHED_FIFO, 1..99) where the system allows it, which keeps
    its pace on a busy machine; 0 asks for none."""

    def __init__(self, addresses: Iterable[int], library: Any = None,
                 priority: int = DEFAULT_LINK_PRIORITY) -> None:
        self.addresses = _addresses(addresses)
        self.priority = _checks.whole_number("priority", priority, *PRIORITY_RANGE)
        if library is None:
            from . import library as current
            library = current()
        self.library = library
        self.robots = tuple(Robot(self, a) for a in self.addresses)
        self._by_address = {robot.address: robot for robot in self.robots}
        self._phase = _NEW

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
        """"not started", "open" or "closed"."""
        return self._phase

    @property
    def closed(self) -> bool:
        """True once the link has been closed."""
        return self._phase == _CLOSED

    def _open_library(self) -> Any:
        """The library, while this link is open; else LinkClosed."""
        if self._phase != _OPEN:
            raise LinkClosed(f"the link to robots {list(self.addresses)} is {self._phase}"
                             if self._phase == _CLOSED else
                             f"the link to robots {list(self.addresses)} is not started: "
                             "use `with Link(...)` or start()")
        return self.library

    def start(self) -> None:
        """Starts the link: the communication thread, the base station (or a
        wait for one), these robots in use. Raises RuntimeError when another
        link of the same library is open (the library holds one link per
        process), LinkClosed when this one was closed (make a new Link)."""
        if self._phase == _CLOSED:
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
            lib.startCommunication(list(self.addresses), len(self.addresses))
            _messages.raise_held_ctrl_c()
        except BaseException:
            self.close()
            raise

    def close(self) -> None:
        """Stops the link and closes this Link for good; harmless when it is
        closed already."""
        if self._phase != _OPEN:
            self._phase = _CLOSED
            return
        # Open until the stop has begun: a Ctrl-C before it leaves the link
        # for the next close (at the latest at exit).
        try:
            self.library.stopCommunication()
        finally:
            self._phase = _CLOSED
            _messages.remove(self.library)
            with _open_lock:
                _open_links.pop(id(self.library), None)
        _messages.raise_held_ctrl_c()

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
        library was loaded, and linkPriority, the link thread's real-time
        priority in force (0: the normal scheduler)."""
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
    _open_lock = threading.Lock()  # another thread of the parent may have held it
    for link in _open_links.values():
        link._phase = _CLOSED
    _open_links.clear()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_forget_links_after_fork)


@atexit.register
def _close_at_exit() -> None:
    """Closes the links still open before the interpreter goes away, so that
    no line of the library reaches a Python handler after it."""
    for link in list(_open_links.values()):
        link.close()
