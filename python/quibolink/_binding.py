"""The C functions of one loaded library as checked Python callables of the
same names: arguments are checked against the function table before the call
reaches C, so a wrong one raises instead of crashing the interpreter."""
from __future__ import annotations

import ctypes
from typing import Any

from ._functions import FUNCTIONS
from ._header_docs import DOCS
from ._types import IN, INTEGER_RANGES, OUT, Array, FromArgument, PerRobot
from .constants import MAX_ROBOTS


class Library:
    """A loaded quibolink library. Each function of the table that the library
    exports is an attribute with its C name, e.g. lib.getRFQuality(11); a
    function the library does not export (an older version) is absent.
    `cdll` is the ctypes handle, `path` the file it was loaded from, and
    `functions` the table (name, result type, argument types) to bind.

    Array arguments take any sequence of ints (an output array any mutable
    one: a list, an array.array, a ctypes array) holding at least as many
    elements as the C function reads or writes; arrays of the ForAll, FromAll
    and complete-packet forms need one element (or block) per robot in use.
    A pointer to a structure (ctypes.POINTER(S) in the table) takes an S.
    A function pointer (a CFUNCTYPE in the table) takes an instance of that
    type or None (NULL); the last one passed is kept alive here until the
    next call of the same function replaces it.

    help(library.NAME) shows what the header says of a function. They are:"""

    def __init__(self, cdll: Any, path: str | None = None, functions: Any = None) -> None:
        self.cdll = cdll
        self.path = path
        self._callbacks = {}
        for name, restype, argtypes in functions or FUNCTIONS:
            if hasattr(cdll, name):
                setattr(self, name, self._bind(name, restype, argtypes))

    def __repr__(self) -> str:
        variant = getattr(self, "quibolinkIsSimulator", None)
        kind = "" if variant is None else (
            ", the simulator variant" if variant() else ", the real base station's")
        return f"<quibolink.Library {self.path or self.cdll}{kind}>"

    def _bind(self, name, restype, argtypes):
        cfunc = getattr(self.cdll, name)
        cfunc.restype = restype
        cfunc.argtypes = [ctypes.POINTER(s.ctype) if isinstance(s, Array) else s for s in argtypes]

        def call(*args):
            if len(args) != len(argtypes):
                raise TypeError(f"{name}() takes {len(argtypes)} arguments, {len(args)} given")
            for position, (argtype, value) in enumerate(zip(argtypes, args), 1):
                if _is_pointer(argtype):
                    _check_structure(name, position, argtype, value)
                elif _is_function(argtype):
                    _check_function(name, position, argtype, value)
                elif not isinstance(argtype, Array):
                    _check_scalar(name, position, argtype, value)
            converted, write_backs, counts = [], [], {}
            for position, (argtype, value) in enumerate(zip(argtypes, args), 1):
                if isinstance(argtype, Array):
                    buffer, count = self._buffer(name, position, argtype, value, args)
                    if argtype.direction != IN:
                        write_backs.append((value, buffer, count))
                    if isinstance(argtype.length, FromArgument):
                        counts[argtype.length.index] = count
                    converted.append(buffer)
                elif _is_pointer(argtype):
                    converted.append(ctypes.byref(value))
                elif _is_function(argtype):
                    converted.append(argtype() if value is None else value)
                elif argtype is ctypes.c_char_p:
                    converted.append(None if value is None else value.encode())
                else:
                    converted.append(value)
            # The count C is given is the one the buffer was made for, never
            # the caller's larger one.
            for index, count in counts.items():
                converted[index] = count
            result = cfunc(*converted)
            # Kept while C may still call it: until the call that replaces it returned.
            for position, argtype in enumerate(argtypes):
                if _is_function(argtype):
                    self._callbacks[(name, position)] = args[position]
            for target, buffer, count in write_backs:
                for i in range(count):
                    target[i] = buffer[i]
            return result.decode() if restype is ctypes.c_char_p else result

        call.__name__ = call.__qualname__ = name
        call.__doc__ = (f"{DOCS.get(name, name)}\n\nFrom Python: {name}("
                        f"{', '.join(_describe(s) for s in argtypes)}) -> "
                        f"{_describe_result(restype)}")
        return call

    def _robots_in_use(self):
        # A library without the query: every robot the table holds, so that
        # an array is never too short for what C reads or writes.
        return self.getNumRobots() if hasattr(self, "getNumRobots") else MAX_ROBOTS

    def _needed(self, length, args):
        """How many elements the C function touches, and how many it could
        touch at most (the size of the buffer handed to it)."""
        if isinstance(length, PerRobot):
            return length.per_robot * self._robots_in_use(), length.per_robot * MAX_ROBOTS
        if isinstance(length, FromArgument):
            return min(max(args[length.index], length.low), length.high), length.high
        return length, length

    def _buffer(self, name, position, argtype, value, args):
        if value is None:
            raise ValueError(f"{name}: argument {position} is an array; None (a null pointer) "
                             "is not accepted")
        try:
            size = len(value)
        except TypeError:
            raise TypeError(f"{name}: argument {position} must be a sequence, "
                            f"not {type(value).__name__}") from None
        needed, capacity = self._needed(argtype.length, args)
        if size < needed:
            raise ValueError(f"{name}: argument {position} needs at least {needed} elements "
                             f"({_describe(argtype)}), got {size}")
        if argtype.direction != IN and not hasattr(value, "__setitem__"):
            raise TypeError(f"{name}: argument {position} is written to; pass a list or another "
                            f"mutable sequence, not {type(value).__name__}")
        buffer = (argtype.ctype * capacity)()
        if argtype.direction != OUT:
            for i in range(needed):
                _check_scalar(name, position, argtype.ctype, value[i], f" element {i}")
                buffer[i] = value[i]
        return buffer, needed


# The declarations, for help(Library).
Library.__doc__ += "\n\n" + "\n".join(f"    {DOCS[name].splitlines()[0]}"
                                      for name, _, _ in FUNCTIONS if name in DOCS)


def _is_pointer(argtype):
    return isinstance(argtype, type) and issubclass(argtype, ctypes._Pointer)


def _check_structure(name, position, pointer, value):
    if value is None:
        raise ValueError(f"{name}: argument {position} is a pointer; None (a null pointer) "
                         "is not accepted")
    if not isinstance(value, pointer._type_):
        raise TypeError(f"{name}: argument {position} must be a {pointer._type_.__name__}, "
                        f"not {type(value).__name__}")


def _is_function(argtype):
    return isinstance(argtype, type) and issubclass(argtype, ctypes._CFuncPtr)


def _check_function(name, position, function_type, value):
    if value is not None and not isinstance(value, function_type):
        raise TypeError(f"{name}: argument {position} must be a {function_type.__name__} "
                        f"or None, not {type(value).__name__}")


def _check_scalar(name, position, ctype, value, where=""):
    if ctype is ctypes.c_void_p:
        if value is not None and not isinstance(value, int):
            raise TypeError(f"{name}: argument {position}{where} must be an address (int) or "
                            f"None, not {type(value).__name__}")
    elif ctype is ctypes.c_char_p:
        # A string argument may be null: the C function says what null means.
        if value is not None and not isinstance(value, str):
            raise TypeError(f"{name}: argument {position}{where} must be a str or None, "
                            f"not {type(value).__name__}")
    elif ctype in INTEGER_RANGES:
        if not isinstance(value, int):
            raise TypeError(f"{name}: argument {position}{where} must be an int, "
                            f"not {type(value).__name__}")
        low, high = INTEGER_RANGES[ctype]
        if not low <= value <= high:
            raise ValueError(f"{name}: argument {position}{where} must be {low}..{high}, "
                             f"got {value}")
    elif not isinstance(value, (int, float)):
        raise TypeError(f"{name}: argument {position}{where} must be a number, "
                        f"not {type(value).__name__}")


def _describe_result(restype):
    if restype is None:
        return "None"
    if restype is ctypes.c_char_p:
        return "str"
    return "float" if restype is ctypes.c_double else "int"


def _describe(argtype):
    if _is_function(argtype):
        return f"{argtype.__name__} or None"
    if _is_pointer(argtype):
        return f"{argtype._type_.__name__} *"
    if not isinstance(argtype, Array):
        return argtype.__name__
    length = argtype.length
    if isinstance(length, PerRobot):
        count = f"{length.per_robot} per robot in use"
    elif isinstance(length, FromArgument):
        count = f"as many as argument {length.index + 1} says"
    else:
        count = str(length)
    return f"{argtype.direction} array of {argtype.ctype.__name__}, {count}"
