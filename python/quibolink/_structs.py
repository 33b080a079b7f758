"""The structures of quibolink.h, field for field."""
import ctypes


class BaseStation(ctypes.Structure):
    """One base station present: its USB port path and serial number."""
    _fields_ = [("path", ctypes.c_char * 32), ("serial", ctypes.c_char * 64)]


class LinkStats(ctypes.Structure):
    """Counters of the link (QuiboLinkStats)."""
    _fields_ = [("size", ctypes.c_uint32), ("exchanges", ctypes.c_uint64),
                ("sendsFailed", ctypes.c_uint64), ("receivesFailed", ctypes.c_uint64),
                ("repliesLost", ctypes.c_uint64), ("reconnects", ctypes.c_uint64),
                ("usSinceGoodExchange", ctypes.c_uint64), ("exchangeRate", ctypes.c_double)]

    def __init__(self):
        super().__init__(size=ctypes.sizeof(self))


class RobotStats(ctypes.Structure):
    """Counters of one robot (QuiboRobotStats)."""
    _fields_ = [("size", ctypes.c_uint32), ("reports", ctypes.c_uint64),
                ("repliesLost", ctypes.c_uint64), ("usSinceReport", ctypes.c_uint64),
                ("deliveryLatencyUs", ctypes.c_uint64)]

    def __init__(self):
        super().__init__(size=ctypes.sizeof(self))


class RobotCommand(ctypes.Structure):
    """The command the table holds for one robot (QuiboRobotCommand)."""
    _fields_ = [("size", ctypes.c_uint32), ("red", ctypes.c_uint8), ("green", ctypes.c_uint8),
                ("blue", ctypes.c_uint8), ("flags", ctypes.c_uint8 * 2),
                ("leftSpeed", ctypes.c_int8), ("rightSpeed", ctypes.c_int8),
                ("smallLeds", ctypes.c_uint8)]

    def __init__(self):
        super().__init__(size=ctypes.sizeof(self))
