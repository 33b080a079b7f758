"""Argument checks of the Pythonic layer, named after its own arguments and
units. A call checks everything it was given before it calls the library, so
that a call that raises has changed nothing. Numbers go by Python's number
protocol: an integer is anything with __index__ (numpy's integers too), a
time anything real (numpy's floats too); a bool is not a number here."""
from __future__ import annotations

import math
import numbers
import operator
from typing import Any, Mapping


def _is_bool(value: Any) -> bool:
    # numpy's bool (numpy.bool_) is no subclass of bool, yet has __index__.
    return isinstance(value, bool) or type(value).__name__ in ("bool_", "bool")


def whole_number(name: str, value: Any, low: int, high: int, unit: str = "") -> int:
    """value as an int in low..high; TypeError for a non-integer, ValueError
    for one out of range and for a bool (True is not a number here)."""
    if type(value) is not int:
        if _is_bool(value):
            raise ValueError(f"{name} must be a whole number {low}..{high}{unit}, "
                             f"not {value!r}")
        try:
            value = operator.index(value)
        except TypeError:
            raise TypeError(f"{name} must be a whole number {low}..{high}{unit}, "
                            f"not {type(value).__name__}") from None
    number: int = value
    if not low <= number <= high:
        raise ValueError(f"{name} must be {low}..{high}{unit}, got {number}")
    return number


def seconds(name: str, value: Any) -> float:
    """A time-out in seconds: a finite real number >= 0."""
    if _is_bool(value) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number of seconds, not {type(value).__name__}")
    if not math.isfinite(value) or value < 0:
        raise ValueError(f"{name} must be a finite number of seconds >= 0, got {value!r}")
    return float(value)


def flags_pair(name: str, value: Any) -> tuple[int, int]:
    """The two flags bytes, (first, second), 0..255 each: any sequence of two
    integers (a tuple, a list, a numpy array)."""
    if (isinstance(value, (str, bytes, bytearray, Mapping)) or not hasattr(value, "__len__")
            or not hasattr(value, "__getitem__")):
        raise TypeError(f"{name} must be a pair (first flags byte, second flags byte), "
                        f"not {type(value).__name__}")
    if len(value) != 2:
        raise ValueError(f"{name} must be a pair (first flags byte, second flags byte), "
                         f"got {len(value)} values")
    return (whole_number(f"{name}[0]", value[0], 0, 255),
            whole_number(f"{name}[1]", value[1], 0, 255))


def on_off(name: str, value: Any) -> bool:
    """A yes/no argument: a bool (numpy's too), or the integer 0 or 1."""
    if _is_bool(value):
        return bool(value)
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be True or False, not {value!r}") from None
    if number not in (0, 1):
        raise ValueError(f"{name} must be True or False, not {value!r}")
    return bool(number)
