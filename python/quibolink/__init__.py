"""quibolink: drive up to 100 small two-wheeled robots over a USB radio base
station and read their sensors, from Python.

    import quibolink
    quibolink.load(simulator=True)          # or leave out: the real library
    with quibolink.Link([11, 22]) as link:
        link[11].speed(40, 40)
        link[22].send(green=100)            # change one field, wait for delivery

Link is the radio link (a context manager), link[address] a Robot;
link.send_all() sends to many robots with one wait; `for report in
link.reports()` gives the robots' reports as they come. For asyncio,
quibolink.aio: `async with AsyncLink(addresses) as link`, `await
link[11].send(...)`, `async for report in link.reports()`. Errors are exceptions:
NotDelivered (a TimeoutError), NotInUse (a LookupError), LinkClosed, and
ValueError or TypeError that name the argument and its unit. The library's own lines go to the logging
logger "quibolink" while a link is open. The header's constants are here
without their QUIBO_ prefix (FLAG1_FRONT_IRS, MAX_ROBOTS, ...).

The C functions themselves, with their C names and checked arguments, are
the attributes of library(); help(quibolink.library().getRFQuality) shows
what the header says of each."""
from __future__ import annotations

import logging

from . import constants
from ._binding import Library
from ._loader import (ENVIRONMENT_VARIABLE, SIMULATOR_VARIABLE, find_library, library_file_name,
                      load_library)
from ._structs import BaseStation, LinkStats, RobotCommand, RobotStats
from .constants import *  # noqa: F401,F403 (the header's constants)
from .errors import LinkClosed, NotDelivered, NotInUse
from .link import Link, LinkState
from .reports import Report, ReportKind, Reports
from .robot import DEFAULT_SEND_TIMEOUT, BaseRobot, Command, Robot

# The library's version this package is made for (quibolinkVersion() gives
# the loaded library's).
__version__ = "1.1.0"

# A list that mypy reads as written, then the header's constants (which the
# star import above makes public for type checkers too).
__all__ = [
    "Link", "Robot", "BaseRobot", "LinkState", "NotDelivered", "NotInUse", "LinkClosed",
    "Report", "ReportKind", "Reports", "Command", "LinkStats", "RobotStats", "RobotCommand",
    "BaseStation", "Library",
    "load", "library", "library_path", "base_stations", "select_base_station", "version",
    "is_simulator", "find_library", "library_file_name", "load_library", "ENVIRONMENT_VARIABLE",
    "SIMULATOR_VARIABLE", "DEFAULT_SEND_TIMEOUT", "constants",
]
__all__ += [name for name in dir(constants) if name.isupper()]

_current: Library | None = None

# Base stations one call lists at most.
_MAX_STATIONS = 64


def load(path: str | None = None, simulator: bool = False) -> Library:
    """Loads the library and makes it the one Link uses from now on; returns
    it (library_path() names its file, its repr the file and the variant)
    and logs its repr at INFO on the logger "quibolink". In this
    order: `path`; the file QUIBOLINK_SIMULATOR names (quibolink-sim sets it
    to its simulator variant); the file QUIBOLINK_LIBRARY names; with
    simulator=True the simulator variant of the install tree; else the
    install tree's library, a copy beside the package, the system's loader.
    With simulator=True or QUIBOLINK_SIMULATOR set, OSError for a library
    that is not the simulator variant: a program run under quibolink-sim
    never drives real robots."""
    global _current
    _current = load_library(path, simulator)
    logging.getLogger("quibolink").info("loaded %r", _current)
    return _current


def library() -> Library:
    """The library Link uses: the last one load() gave, else load()."""
    return _current if _current is not None else load()


def library_path() -> str:
    """The file of the library Link uses (see library()), as it was loaded."""
    return library().path or ""


def base_stations() -> list[tuple[str, str]]:
    """The base stations present, as (USB port path, serial number) pairs in
    the order the system lists them (at most 64)."""
    lib = library()
    found = [BaseStation() for _ in range(16)]
    count = lib.listBaseStations(found, len(found))
    if count > len(found):
        found = [BaseStation() for _ in range(min(count, _MAX_STATIONS))]
        count = lib.listBaseStations(found, len(found))
    return [(s.path.decode(), s.serial.decode()) for s in found[:max(count, 0)]]


def select_base_station(station: str | None = None) -> None:
    """Makes the next Link open this base station: its USB port path or its
    serial number (None: the first one found). ValueError for a text longer
    than any path or serial number."""
    if library().selectBaseStation(station) != 0:
        raise ValueError(f"not a base station identifier: {station!r}")


def version() -> str:
    """The loaded library's version, "MAJOR.MINOR.PATCH"."""
    text: str = library().quibolinkVersion()
    return text


def is_simulator() -> bool:
    """True when the loaded library is the simulator variant."""
    return bool(library().quibolinkIsSimulator())
