"""The structures of quibolink.h, field for field (the package's tests check
each size and offset against a compiled C program)."""
from __future__ import annotations

import ctypes


class _Shown(ctypes.Structure):
    """A structure whose repr shows its fields (all but the size field)."""

    def __repr__(self) -> str:
        fields = ", ".join(f"{name}={getattr(self, name)!r}" for name, *_ in self._fields_
                           if name != "size")
        return f"{type(self).__name__}({fields})"


class _Sized(_Shown):
    """A structure with a size field first, which the caller sets."""

    def __init__(self) -> None:
        super().__init__()
        self.size = ctypes.sizeof(self)


class BaseStation(_Shown):
    """One base station present (QuiboBaseStation): its USB port path
    (path, bytes) and serial number (serial, bytes, b"" when it has none)."""
    _fields_ = [("path", ctypes.c_char * 32), ("serial", ctypes.c_char * 64)]


class LinkStats(_Sized):
    """Counters of the link since the library was loaded (QuiboLinkStats):
    exchanges, sendsFailed, receivesFailed, repliesLost, reconnects,
    usSinceGoodExchange (2**64-1 before a good exchange), exchangeRate
    (exchanges per second over the last closed 5 s window), linkPriority
    (the thread's real-time priority in force, 0 for none),
    commandTimeoutMs (the command deadline in force, 0 for none) and
    recordingDropped (packets that recordings dropped, their writer behind)."""
    _fields_ = [("size", ctypes.c_uint32), ("exchanges", ctypes.c_uint64),
                ("sendsFailed", ctypes.c_uint64), ("receivesFailed", ctypes.c_uint64),
                ("repliesLost", ctypes.c_uint64), ("reconnects", ctypes.c_uint64),
                ("usSinceGoodExchange", ctypes.c_uint64), ("exchangeRate", ctypes.c_double),
                ("linkPriority", ctypes.c_int32), ("commandTimeoutMs", ctypes.c_uint32),
                ("recordingDropped", ctypes.c_uint64)]


class RobotCommand(_Sized):
    """The command the table holds for one robot (QuiboRobotCommand), field
    for field as setCompletePacket() takes it: red, green, blue (LED levels
    as stored), flags (the first and second flags byte), leftSpeed,
    rightSpeed and smallLeds (bit n: small LED n)."""
    _fields_ = [("size", ctypes.c_uint32), ("red", ctypes.c_uint8), ("green", ctypes.c_uint8),
                ("blue", ctypes.c_uint8), ("flags", ctypes.c_uint8 * 2),
                ("leftSpeed", ctypes.c_int8), ("rightSpeed", ctypes.c_int8),
                ("smallLeds", ctypes.c_uint8)]


class RobotStats(_Sized):
    """Counters of one robot since it joined the robots in use
    (QuiboRobotStats): reports, repliesLost, usSinceReport (2**64-1 before a
    report), deliveryLatencyUs (of its last completed delivery) and
    lastReportType (the kind of its last report, a REPORT_ constant; 0 before
    one)."""
    _fields_ = [("size", ctypes.c_uint32), ("reports", ctypes.c_uint64),
                ("repliesLost", ctypes.c_uint64), ("usSinceReport", ctypes.c_uint64),
                ("deliveryLatencyUs", ctypes.c_uint64), ("lastReportType", ctypes.c_uint32)]
