"""quibolink: drive up to 100 small two-wheeled robots over a USB radio base
station and read their sensors, from Python.

    import quibolink
    quibolink.load(simulator=True)          # or leave out: the real library
    with quibolink.Link([11, 22]) as link:
        link[11].speed(40, 40)

The C functions themselves, with their C names and checked arguments, are the
attributes of quibolink.library() (see quibolink.h for what each does)."""
from . import constants
from ._binding import Library
from ._structs import BaseStation, LinkStats, RobotStats
from ._loader import ENVIRONMENT_VARIABLE, find_library, library_file_name, load_library
from .constants import *  # noqa: F401,F403 (the header's constants)
from .robots import DEFAULT_SEND_TIMEOUT, Link, NotDelivered, Robot

_current = None


def load(path=None, simulator=False):
    """Loads the library (see _loader for the order it is looked for in) and
    makes it the one Link uses from now on; returns it."""
    global _current
    _current = load_library(path, simulator)
    return _current


def library():
    """The library Link uses: the last one load() gave, else load()."""
    return _current if _current is not None else load()


def base_stations():
    """The base stations present, as (path, serial) pairs."""
    lib = library()
    found = [BaseStation() for _ in range(16)]
    count = lib.listBaseStations(found, len(found))
    return [(s.path.decode(), s.serial.decode()) for s in found[:max(count, 0)]]


def select_base_station(station=None):
    """Makes the next Link open this base station (its path or serial
    number; None: the first one found)."""
    if library().selectBaseStation(station) != 0:
        raise ValueError(f"not a base station identifier: {station!r}")


def version():
    """The loaded library's version string."""
    return library().quibolinkVersion()


def is_simulator():
    """True when the loaded library is the simulator variant."""
    return bool(library().quibolinkIsSimulator())
