"""The robots' reports as a stream (Link.reports()): which reports are new,
from the library's counters of each robot (getRobotStats: reports,
lastReportType, usSinceReport); the fields that each kind renews, read from
the library's table; a bounded buffer that drops the oldest."""
from __future__ import annotations

import collections
import ctypes
import enum
import threading
import time
from typing import TYPE_CHECKING, Any, Callable, Deque, Dict, NamedTuple, Optional, Tuple

from . import _checks, constants
from ._structs import LinkStats, RobotStats

if TYPE_CHECKING:
    from types import TracebackType

    from .link import Link

# About a second of reports: the link decodes at most 4 an exchange, 1000 a second.
DEFAULT_BUFFER = 1000
BUFFER_RANGE = (1, 10**6)
# The reports of one exchange share its time; exchanges are 4 ms apart.
SAME_EXCHANGE_S = 0.001
# After a look that an exchange ran through: the next one this much later.
RELOOK_S = 0.001
# A thread's wait for the next report, in one go (the link's close ends it at once).
WAIT_STEP_S = 1.0


class ReportKind(enum.IntEnum):
    """The kinds of report (QUIBO_REPORT_*), one per reply, sent in turn."""
    PROXIMITY = constants.REPORT_PROXIMITY                  #: proximity 0..3, 5..7; status
    GROUND = constants.REPORT_GROUND                        #: ground; proximity 4; acc. x, y; TV remote
    PROXIMITY_AMBIENT = constants.REPORT_PROXIMITY_AMBIENT  #: ambient proximity 0..3, 5..7; selector
    GROUND_AMBIENT = constants.REPORT_GROUND_AMBIENT        #: ambient ground, proximity 4; acc. z; battery
    ODOMETRY = constants.REPORT_ODOMETRY                    #: motor steps; odometry

    def __str__(self) -> str:
        return self.name


class Report(NamedTuple):
    """One report of one robot, as the library decoded it."""
    address: int
    #: a ReportKind; a plain int 8..255 for a kind of no known layout (no fields)
    kind: int
    #: the time the library gives the report, its exchange's start, on
    #: time.monotonic()'s clock (the reports of one exchange share it)
    time: float
    #: what the report renewed, by the name of the Robot property that reads
    #: it: a value renewed whole as that property gives it, one renewed in
    #: part as {position: value} (a proximity report's "proximity" is
    #: {0: .., 1: .., 2: .., 3: .., 5: .., 6: .., 7: ..}: sensor 4 travels in
    #: the ground report)
    fields: Dict[str, Any]
    #: the robot's count of reports since it joined the robots in use
    #: (RobotStats.reports), this one included
    number: int


_BESIDE_SENSOR_4 = (0, 1, 2, 3, 5, 6, 7)
_Block = Any  # a ctypes array of 8 C ints


def _proximity(c: Any, address: int, block: _Block) -> dict[str, Any]:
    c.getAllProximity(address, block)
    return {"proximity": {i: block[i] for i in _BESIDE_SENSOR_4},
            "status": c.getFlagRX(address)}


def _ground(c: Any, address: int, block: _Block) -> dict[str, Any]:
    c.getAllGround(address, block)
    return {"ground": tuple(block[:constants.GROUND_SENSORS]),
            "proximity": {4: c.getProximity(address, 4)},
            "acceleration": {0: c.getAccX(address), 1: c.getAccY(address)},
            "tv_remote": c.getTVRemoteCommand(address)}


def _proximity_ambient(c: Any, address: int, block: _Block) -> dict[str, Any]:
    c.getAllProximityAmbient(address, block)
    return {"proximity_ambient": {i: block[i] for i in _BESIDE_SENSOR_4},
            "selector": c.getSelector(address)}


def _ground_ambient(c: Any, address: int, block: _Block) -> dict[str, Any]:
    c.getAllGroundAmbient(address, block)
    c.getBatteryAdc(address)  # renews the percentage
    return {"ground_ambient": tuple(block[:constants.GROUND_SENSORS]),
            "proximity_ambient": {4: c.getProximityAmbient(address, 4)},
            "acceleration": {2: c.getAccZ(address)},
            "battery": c.getBatteryPercent(address)}


def _odometry(c: Any, address: int, block: _Block) -> dict[str, Any]:
    return {"motor_steps": (c.getLeftMotSteps(address), c.getRightMotSteps(address)),
            "odometry": (c.getOdomXpos(address), c.getOdomYpos(address),
                         c.getOdomTheta(address))}


# What each kind renews, as the header lists it.
_RENEWED: dict[int, Callable[[Any, int, _Block], dict[str, Any]]] = {
    ReportKind.PROXIMITY: _proximity, ReportKind.GROUND: _ground,
    ReportKind.PROXIMITY_AMBIENT: _proximity_ambient,
    ReportKind.GROUND_AMBIENT: _ground_ambient, ReportKind.ODOMETRY: _odometry}
_KINDS = {int(kind): kind for kind in ReportKind}
_NEEDED = ("getRobotStats", "getLinkStats", "waitForExchange")

_Found = Tuple[float, int, int, int, int, Dict[str, Any]]  # time, index, address, kind, number


def _in_order(found: list[_Found]) -> list[Report]:
    """By time; the reports of one exchange with its one time, in the link's order."""
    found.sort(key=lambda f: f[0])
    ordered: list[Report] = []
    start = 0
    while start < len(found):
        at = found[start][0]
        end = start + 1
        while end < len(found) and found[end][0] - at < SAME_EXCHANGE_S:
            end += 1
        for _, _, address, kind, number, fields in sorted(found[start:end], key=lambda f: f[1]):
            ordered.append(Report(address, _KINDS.get(kind, kind), at, fields, number))
        start = end
    return ordered


class _ReportLook:
    """The robots' report counts as a stream last saw them."""

    def __init__(self, library: Any, addresses: tuple[int, ...]) -> None:
        missing = [name for name in _NEEDED if not hasattr(library, name)]
        if missing:
            raise RuntimeError(f"reports() needs a library with {', '.join(missing)}() "
                               f"(quibolink 1.0 or later), not {library!r}")
        self._c = library
        self._addresses = addresses
        self._stats = RobotStats()
        self._link_stats = LinkStats()
        self._block = (ctypes.c_int * constants.PROXIMITY_SENSORS)()
        self._seen = {address: self._count(address) for address in addresses}

    def _count(self, address: int) -> int:
        if self._c.getRobotStats(address, self._stats) != 0:
            return 0
        count: int = self._stats.reports
        return count

    def look(self) -> Optional[tuple[list[Report], int]]:
        """The reports decoded since the last look, oldest first, and how
        many the table had moved past unread; None when an exchange ran
        during the look (its reports may be half in the table): look again
        once it is done."""
        c, stats = self._c, self._stats
        done = c.waitForExchange(0, 0)  # exchanges done, their reports in the table
        found: list[_Found] = []
        counts: dict[int, int] = {}
        missed = 0
        for index, address in enumerate(self._addresses):
            if c.getRobotStats(address, stats) != 0:
                counts[address] = 0  # not in use: all its reports are new once it is again
                continue
            number = stats.reports
            seen = self._seen.get(address, 0)
            if number < seen:
                seen = 0  # in use again since: counted from 0
            if number == seen:
                continue
            at = time.monotonic() - stats.usSinceReport / 1e6
            kind = stats.lastReportType
            read = _RENEWED.get(kind)
            found.append((at, index, address, kind, number,
                          read(c, address, self._block) if read else {}))
            counts[address] = number
            missed += number - seen - 1
        c.getLinkStats(self._link_stats)
        if self._link_stats.exchanges != done:
            return None  # one began meanwhile (counted at its start, done at its end)
        self._seen.update(counts)
        return _in_order(found), missed


class ReportStream:
    """What Reports and AsyncReports share: the look and the buffer.
    `dropped` counts the reports that a full buffer let go of (the oldest
    first), `missed` those that the library's table had moved past before
    the stream looked (a robot reported again meanwhile: the table holds
    its latest values only); both since the stream began."""

    def __init__(self, link: Link, buffer: int) -> None:
        self._size = _checks.whole_number("buffer", buffer, *BUFFER_RANGE, " (reports)")
        self._link = link
        self._look = _ReportLook(link._open_library(), link.addresses)
        self._buffer: Deque[Report] = collections.deque(maxlen=self._size)
        self.dropped = 0
        self.missed = 0
        self._torn = False  # the last look saw an exchange under way

    @property
    def buffered(self) -> int:
        """Reports waiting to be taken."""
        return len(self._buffer)

    def _collect(self) -> bool:
        """Looks for new reports; True when it found some."""
        if not self._link._is_open():
            return False
        result = self._look.look()
        self._torn = result is None
        if result is None:
            return False
        reports, missed = result
        self.missed += missed
        overflow = len(self._buffer) + len(reports) - self._size
        if overflow > 0:
            self.dropped += overflow
        self._buffer.extend(reports)  # a full deque lets its oldest go
        return bool(reports)


class Reports(ReportStream):
    """The robots' reports, for a `for` loop (Link.reports()): each next()
    gives the oldest report waiting, or waits for one (on the library's
    event descriptor, where there is one; Ctrl-C ends the wait); the
    iteration ends once the link is closed. Other threads' waits on the
    link (sends) take reports into the buffer too. close() (or a `with`
    block) ends it early; so does letting go of it."""

    def __init__(self, link: Link, buffer: int = DEFAULT_BUFFER) -> None:
        super().__init__(link, buffer)
        self._lock = threading.Lock()
        self._events = link._events
        self._ended = False
        if self._events.has_descriptor:
            self._events.listen(self._heard, weak=True)

    def __repr__(self) -> str:
        return (f"<quibolink.Reports {len(self._buffer)} buffered, {self.dropped} dropped, "
                f"{self.missed} missed>")

    def _heard(self) -> None:
        # A wait of the link took an event (this thread's or another's).
        with self._lock:
            self._collect()

    def __iter__(self) -> Reports:
        return self

    def __next__(self) -> Report:
        events = self._events
        while True:
            seen = events.current()
            with self._lock:
                if not self._buffer and (self._torn or not events.has_descriptor):
                    self._collect()
                if self._buffer:
                    return self._buffer.popleft()
                if self._ended or not self._link._is_open():
                    self._end()
                    raise StopIteration
                torn = self._torn
            events.wait(seen, RELOOK_S if torn else WAIT_STEP_S)

    def _end(self) -> None:
        self._ended = True
        self._events.unlisten(self._heard)

    def close(self) -> None:
        """Ends the stream: the reports still buffered are let go of."""
        with self._lock:
            self._end()
            self._buffer.clear()

    def __enter__(self) -> Reports:
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 traceback: TracebackType | None) -> None:
        self.close()
