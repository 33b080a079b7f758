"""Argument checks of the Pythonic layer, named after its own arguments and
units. A call checks everything it was given before it calls the library, so
that a call that raises has changed nothing."""
from __future__ import annotations

import math
from typing import Any, Sequence


def whole_number(name: str, value: Any, low: int, high: int, unit: str = "") -> int:
    """value as an int in low..high; TypeError for a non-integer, ValueError
    for one out of range and for a bool (True is not a number here)."""
    if isinstance(value, bool):
        raise ValueError(f"{name} must be a whole number {low}..{high}{unit}, not {value!r}")
    if not isinstance(value, int):
        raise TypeError(f"{name} must be a whole number {low}..{high}{unit}, "
                        f"not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name} must be {low}..{high}{unit}, got {value}")
    return value


def seconds(name: str, value: Any) -> float:
    """A time-out in seconds: a finite number >= 0."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name} must be a number of seconds, not {type(value).__name__}")
    if not math.isfinite(value) or value < 0:
        raise ValueError(f"{name} must be a finite number of seconds >= 0, got {value!r}")
    return float(value)


def flags_pair(name: str, value: Any) -> tuple[int, int]:
    """The two flags bytes, (first, second), 0..255 each."""
    if isinstance(value, (str, bytes)) or not isinstance(value, Sequence):
        raise TypeError(f"{name} must be a pair (first flags byte, second flags byte), "
                        f"not {type(value).__name__}")
    if len(value) != 2:
        raise ValueError(f"{name} must be a pair (first flags byte, second flags byte), "
                         f"got {len(value)} values")
    return (whole_number(f"{name}[0]", value[0], 0, 255),
            whole_number(f"{name}[1]", value[1], 0, 255))


def on_off(name: str, value: Any) -> bool:
    """A yes/no argument: a bool, or the int 0 or 1."""
    if isinstance(value, bool):
        return value
    if isinstance(value, int) and value in (0, 1):
        return bool(value)
    raise (ValueError if isinstance(value, int) else TypeError)(
        f"{name} must be True or False, not {value!r}")
