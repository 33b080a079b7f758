"""The radio link as a context manager: one open link per library (the
library holds one link per process), started on entry; on exit its robots
are stopped and the link with them, after which its methods and its
robots' raise LinkClosed."""
from __future__ import annotations

import atexit
import ctypes
import enum
import logging
import os
import threading
import time
from typing import Any, Iterable, Iterator, Mapping

from . import _checks, _messages, constants
from ._delivery import fleet_timeout, wait_delivered
from ._events import LinkEvents
from ._structs import LinkStats
from .errors import LinkClosed, NotDelivered, NotInUse
from .reports import DEFAULT_BUFFER, Reports
from .robot import DEFAULT_SEND_TIMEOUT, Robot, checked_changes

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

    def __str__(self) -> str:
        # str() and f-strings read as the name; the value stays an int.
        return self.name


# The open Link of each library, and the lock that makes opening one a
# single step.
_open_links: dict[int, Link] = {}
_open_lock = threading.Lock()

_NEW, _OPEN, _CLOSING, _CLOSED = "not started", "open", "closing", "closed"
_INT_SIZE = ctypes.sizeof(ctypes.c_int)


def _addresses(addresses: Any) -> tuple[int, ...]:
    if isinstance(addresses, (str, bytes)):
        raise TypeError("addresses must be a sequence of robot addresses, not "
                        f"{type(addresses).__name__}")
    try:
        given = tuple(addresses)
    except TypeError:
        raise TypeError("addresses must be a sequence of robot addresses, not "
                        f"{type(addresses).__name__}") from None
    if len(given) > constants.MAX_ROBOTS:
        raise ValueError(f"a link takes at most {constants.MAX_ROBOTS} robots, "
                         f"got {len(given)} addresses")
    listed = tuple(_checks.whole_number(f"addresses[{i}]", address, *ADDRESS_RANGE)
                   for i, address in enumerate(given))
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
    0.3 s in all for the robots to confirm (more with many robots: 16 turns
    of each, 1.6 s with 100), a warning on the logger
    "quibolink" naming any that did not, then the link stops; a robot that
    got no stop would keep its last speeds. stop_on_close=False leaves the
    robots as they are (they drive on at their last speeds): for a program
    that stops them itself. `library` defaults to the one load() chose.
    One link per library may be open at a time. Once closed (after the
    `with` block, or close()) a Link stays closed: its methods and its
    robots' raise LinkClosed, and sends that other threads are waiting for
    end at once with LinkClosed; `closed`, `addresses`, `link[address]`,
    iterating and `address in link` still work. In a child of fork() the
    parent's open Link is closed the same way, and says that it belongs to
    the parent process. The link's thread sleeps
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
        self._stop_wait = STOP_TIMEOUT  # the close's bound on the robots' stop
        # In a child of fork(): the process whose link this is.
        self._parent: int | None = None
        # What the waits wait on: the library's, from the start on.
        self._events = LinkEvents(None)

    def __repr__(self) -> str:
        owner = "" if self._parent is None else f", the parent process's (pid {self._parent})"
        return f"<quibolink.Link {list(self.addresses)} {self._phase}{owner}>"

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
            raise self._not_open()
        return self.library

    def _not_open(self) -> LinkClosed:
        robots = f"the link to robots {list(self.addresses)}"
        if self._parent is not None:
            return LinkClosed(f"{robots} belongs to the parent process (pid {self._parent}); "
                              "this child of fork() has none of its link: open a Link here")
        if self._phase == _NEW:
            return LinkClosed(f"{robots} is not started: use `with Link(...)` or start()")
        return LinkClosed(f"{robots} is {self._phase}")

    def start(self) -> None:
        """Starts the link: the communication thread, the base station (or a
        wait for one), these robots in use. Raises RuntimeError when another
        link of the same library is open (the library holds one link per
        process), LinkClosed when this one was closed (make a new Link)."""
        if self._parent is not None:
            raise self._not_open()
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
            self._events = LinkEvents(lib)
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
        phase = self._claim_close()
        if phase == _CLOSING:
            if self._closer != threading.get_ident():
                self._closed.wait()  # another thread's close: done once it is
            return
        if phase == _OPEN:
            self._close_claimed()

    def _claim_close(self) -> str:
        """Ends the open phase for this thread's close, and every wait of
        the link with it; the phase it found. A link not started is closed
        here."""
        with self._gate:
            phase = self._phase
            if phase == _OPEN:
                self._phase = _CLOSING
                self._closer = threading.get_ident()
            elif phase != _CLOSING:
                self._phase = _CLOSED
        if phase == _OPEN:
            self._events.wake()
        return phase

    def _close_claimed(self) -> None:
        """The stop of the robots and the link, by the close that claimed it."""
        interrupted = False
        try:
            interrupted = self._stop_robots()
        finally:
            self._finish_close()
        _messages.raise_held_ctrl_c()
        if interrupted:
            raise KeyboardInterrupt

    def _finish_close(self) -> None:
        """The link's stop, once its robots are (a few milliseconds: the
        library ends its thread and closes the base station)."""
        try:
            self.library.stopCommunication()
        finally:
            self._phase = _CLOSED
            _messages.remove(self.library)
            with _open_lock:
                _open_links.pop(id(self.library), None)
            self._closed.set()

    def _stop_robots(self) -> bool:
        """Ends this thread's pause and, with stop_on_close, gives the
        link's robots still in use wheel speeds 0 and waits for them all
        together, at most what the fleet's size needs (STOP_TIMEOUT with a
        few robots, see fleet_timeout()); warns of those that did not
        confirm. True when Ctrl-C came meanwhile: the stop went on all the
        same."""
        deadline: float | None = None
        interrupted = False
        while True:
            try:
                in_use = self._stop_commands()
                if in_use is None:
                    return interrupted
                if deadline is None:
                    deadline = time.monotonic() + self._stop_wait
                unconfirmed = wait_delivered(self.library, in_use,
                                             max(deadline - time.monotonic(), 0),
                                             lambda: False, self._events.looker())
                break
            except KeyboardInterrupt:
                interrupted = True  # and once more from the start, within the same bound
        if unconfirmed:
            try:
                self._warn_unconfirmed(unconfirmed)
            except KeyboardInterrupt:
                interrupted = True
        return interrupted

    def _stop_commands(self) -> list[int] | None:
        """The close's stop, up to its wait: this thread's pause ended and,
        with stop_on_close, wheel speeds 0 for the link's robots still in
        use, which it returns (None without stop_on_close); _stop_wait the
        bound of the wait for them."""
        lib = self.library
        lib.resumeTransferData()
        if not self.stop_on_close:
            return None
        in_use = [a for a in self.addresses if lib.getIdFromAddress(a) >= 0]
        for address in in_use:
            lib.setLeftSpeed(address, 0)
            lib.setRightSpeed(address, 0)
        self._stop_wait = fleet_timeout(lib.getNumRobots(), STOP_TIMEOUT)
        return in_use

    def _warn_unconfirmed(self, unconfirmed: list[int]) -> None:
        state = LinkState(self.library.getLinkState())
        robots = ", ".join(str(a) for a in unconfirmed)
        several = len(unconfirmed) > 1
        logger.warning("%s did not confirm %s stop within %s s: %s may still be driving%s",
                       f"robots {robots}" if several else f"robot {robots}",
                       "their" if several else "its", round(self._stop_wait, 2),
                       "they" if several else "it",
                       "" if state == LinkState.RUNNING else f" (the link is {state.name})")

    def stop(self) -> None:
        """The same as close()."""
        self.close()

    def send_all(self, changes: Mapping[int, Mapping[str, Any]] | None = None, *,
                 timeout: float | None = None, **fields: Any) -> None:
        """Sends to many robots with one wait for all of them:

            link.send_all({11: {"red": 100}, 22: {"left": 0, "right": 0}})
            link.send_all(green=100)   # the same change for every robot of the link

        `changes` maps robot addresses of this link to the fields to
        change, by the names and ranges of Robot.send(); without it the
        fields given here go to every robot of the link; with neither,
        every robot's command is confirmed as it stands. Each robot's
        command is stored as send() stores it (the fields given changed, the
        others as the robot has them), then every delivery state is reset
        and one wait for all of them begins. Returns once all are
        delivered; raises NotDelivered (a TimeoutError) naming in
        `addresses` every robot not delivered when `timeout` seconds have
        passed, or that left the robots in use meanwhile; LinkClosed at
        once when the link is closed meanwhile. Everything is checked
        before anything is stored: KeyError for an address not on this
        link, NotInUse for a robot that a raw call of the library took out
        of the robots in use.

        The time-out defaults to what the number of robots in use needs: a
        robot is served once every groups x 4 ms (groups: robots in use
        divided by 4, rounded up; 100 ms with 100 robots), a delivery takes
        two of its turns and a report, and each lost report one turn more;
        the default waits 16 turns (1.6 s with 100 robots, and at least
        DEFAULT_SEND_TIMEOUT, 0.3 s), in which a robot at 20 % loss misses
        about once in a billion."""
        c, addresses, wait = self._store_all(changes, timeout, fields)
        missing = wait_delivered(c, addresses, wait, lambda: not self._is_open(),
                                 self._events.looker())
        if missing:
            raise self._undelivered(missing, wait, len(addresses))

    def _store_all(self, changes: Mapping[int, Mapping[str, Any]] | None,
                   timeout: float | None, fields: Mapping[str, Any]
                   ) -> tuple[Any, list[int], float]:
        """A send_all()'s checks and storing: the library, the addresses
        sent to and the time-out, for the wait."""
        if changes is not None and fields:
            raise TypeError("send_all() takes a mapping of changes per robot or the fields "
                            "for every robot, not both")
        if changes is None:
            common = checked_changes(fields, "send_all(): ")
            per_robot = {robot.address: common for robot in self.robots}
        else:
            per_robot = self._changes_by_address(changes)
        chosen = None if timeout is None else _checks.seconds("timeout", timeout)
        robots = [self._by_address[address] for address in per_robot]
        with self._gate:
            c = self._open_library()
            for robot in robots:
                if c.getIdFromAddress(robot.address) < 0:
                    raise NotInUse(robot.address)
            wait = chosen if chosen is not None else fleet_timeout(
                c.getNumRobots() if hasattr(c, "getNumRobots") else len(self),
                DEFAULT_SEND_TIMEOUT)
            for robot in robots:
                robot._store(c, per_robot[robot.address])
        return c, list(per_robot), wait

    def _undelivered(self, missing: list[int], wait: float, sent: int) -> Exception:
        """What a send_all() whose wait ended with robots not delivered raises."""
        if not self._is_open():
            return LinkClosed(f"robots {', '.join(str(a) for a in missing)}: the link was "
                              "closed before their commands were delivered")
        return NotDelivered(missing, wait, sent)

    def _changes_by_address(self, changes: Mapping[int, Mapping[str, Any]]
                            ) -> dict[int, dict[str, Any]]:
        if not isinstance(changes, Mapping):
            raise TypeError("changes must be a mapping of robot addresses to the fields to "
                            f"change, not {type(changes).__name__}")
        per_robot: dict[int, dict[str, Any]] = {}
        for key, fields in changes.items():
            address = _checks.whole_number("an address of changes", key, *ADDRESS_RANGE)
            if address in per_robot:
                raise ValueError(f"address {address} is given twice")
            self[address]  # KeyError for a robot not on this link
            if not isinstance(fields, Mapping):
                raise TypeError(f"changes[{address}] must be a mapping of field names to "
                                f"values, not {type(fields).__name__}")
            per_robot[address] = checked_changes(fields, f"changes[{address}]: ")
        return per_robot

    def reports(self, buffer: int = DEFAULT_BUFFER) -> Reports:
        """The robots' reports as they come, from now on:

            for report in link.reports():
                if report.kind == ReportKind.PROXIMITY:
                    print(report.address, report.fields["proximity"])

        yields a Report (address, kind, time, fields, number) for each
        report the library decoded, oldest first; the iteration ends once
        the link is closed. Reports wait in a buffer of `buffer` reports
        until taken; when it is full the oldest goes, counted in `dropped`,
        and reports that the library's table had moved past before the
        stream looked in `missed` (see Reports). Woken by the library's
        event descriptor; iterate in one thread at a time."""
        return Reports(self, buffer)

    @property
    def proximity(self) -> memoryview:
        """The 8 proximity readings of every robot of the link, one row per
        robot in the link's order (row i is robot i of the robots in use,
        link.robots[i] unless a raw call of the library changed them): a
        memoryview of C ints, shape (robots, 8), read in one call of the
        library. tolist() gives lists; numpy.asarray() takes it as it is,
        without a copy."""
        return self._blocks("getAllProximityFromAll", constants.PROXIMITY_SENSORS)

    @property
    def proximity_ambient(self) -> memoryview:
        """The 8 ambient proximity readings of every robot, as `proximity`."""
        return self._blocks("getAllProximityAmbientFromAll", constants.PROXIMITY_SENSORS)

    @property
    def ground(self) -> memoryview:
        """The 4 ground readings of every robot, as `proximity`: shape (robots, 4)."""
        return self._blocks("getAllGroundFromAll", constants.GROUND_SENSORS)

    @property
    def ground_ambient(self) -> memoryview:
        """The 4 ambient ground readings of every robot, as `ground`."""
        return self._blocks("getAllGroundAmbientFromAll", constants.GROUND_SENSORS)

    def _blocks(self, function_name: str, per_robot: int) -> memoryview:
        # Room for the whole table (C writes a block per robot in use, which
        # a raw call may have made more), shown as this link's rows.
        data = bytearray(constants.MAX_ROBOTS * per_robot * _INT_SIZE)
        getattr(self._open_library(), function_name)(memoryview(data).cast("i"))
        rows = memoryview(data)[:len(self) * per_robot * _INT_SIZE]
        return rows.cast("i", (len(self), per_robot)) if len(self) else rows.cast("i")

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
        link._parent = os.getppid()
        link._closed = threading.Event()
        link._closed.set()
        link._events.forget()
    _open_links.clear()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_forget_links_after_fork)


@atexit.register
def _close_at_exit() -> None:
    """Closes the links still open, their robots stopped, before the
    interpreter goes away, so that no robot drives on at its last speeds and
    no line of the library reaches a Python handler after it."""
    for link in list(_open_links.values()):
        if link._phase == _CLOSING and link._closer == threading.get_ident():
            # A close that its event loop left half done (the loop ended
            # during its wait): the stop once more, and the link's.
            link._close_claimed()
        else:
            link.close()
