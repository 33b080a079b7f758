"""How the function table describes arguments that ctypes alone cannot check:
arrays (element type, how many elements the C function touches, which way
they go) and the ranges of the integer types."""
from __future__ import annotations

import ctypes
from typing import Any, Union

# Integer types of the C interface and the values they hold.
INTEGER_RANGES: dict[Any, tuple[int, int]] = {
    ctypes.c_int: (-2**31, 2**31 - 1),
    ctypes.c_uint: (0, 2**32 - 1),
    ctypes.c_ulonglong: (0, 2**64 - 1),
    ctypes.c_byte: (-128, 127),
    ctypes.c_ubyte: (0, 255),
}

IN, OUT, IN_OUT = "in", "out", "in-out"


class PerRobot:
    """A length of `per_robot` elements for each robot in use."""

    def __init__(self, per_robot: int) -> None:
        self.per_robot = per_robot

    def __repr__(self) -> str:
        return f"PerRobot({self.per_robot})"


class FromArgument:
    """A length given by another (integer) argument of the same call, cut to
    the range the C library accepts for it."""

    def __init__(self, index: int, low: int, high: int) -> None:
        self.index, self.low, self.high = index, low, high

    def __repr__(self) -> str:
        return f"FromArgument({self.index})"


Length = Union[int, PerRobot, FromArgument]


class Array:
    """An array argument: the C function reads (IN), writes (OUT) or reads
    and writes back (IN_OUT) `length` elements of `ctype`. `length` is a
    number, a PerRobot or a FromArgument."""

    def __init__(self, ctype: Any, length: Length, direction: str) -> None:
        self.ctype, self.length, self.direction = ctype, length, direction

    def __repr__(self) -> str:
        return f"Array({self.ctype.__name__}, {self.length!r}, {self.direction})"


def In(ctype: Any, length: Length) -> Array:
    return Array(ctype, length, IN)


def Out(ctype: Any, length: Length) -> Array:
    return Array(ctype, length, OUT)


def InOut(ctype: Any, length: Length) -> Array:
    return Array(ctype, length, IN_OUT)
