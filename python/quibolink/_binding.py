"""The C functions of one loaded library as checked Python callables with the
C names and the header's parameter names: arguments are checked against the
function table before the call reaches C, so that a wrong one raises instead
of crashing the interpreter. What each argument needs is decided once, when
the function is bound: a call runs the checks of its own arguments and
nothing else, in a function written for it (as namedtuple and dataclasses
write theirs)."""
from __future__ import annotations

import ctypes
import keyword
import numbers
import operator
import re
import struct
import sys
from typing import TYPE_CHECKING, Any, Callable, MutableSequence, Optional, Sequence

from ._functions import FUNCTIONS
from ._header_docs import DOCS
from ._types import IN, INTEGER_RANGES, OUT, Array, FromArgument, PerRobot
from .constants import MAX_ROBOTS


class Library:
    """A loaded quibolink library. Each function of the table that the library
    exports is an attribute with its C name and the header's parameter names,
    e.g. lib.getRFQuality(11); a function the library does not export (an
    older version) is absent. `cdll` is the ctypes handle, `path` the file it
    was loaded from.

    Integer arguments take any integer (an int or anything with __index__,
    such as numpy's integers) within the C type's range. Array arguments take
    any sequence of them (an output array a mutable one: a list, an
    array.array, a ctypes array, a numpy array) holding at least as many
    elements as the C function reads or writes; arrays of the ForAll,
    FromAll and complete-packet forms need one element (or block) per robot
    in use. A buffer of the C element type (array.array('i'), numpy.intc,
    ctypes.c_int * n for an int array) goes to C without a copy when it holds
    what C could touch at most: for the per-robot forms, the whole table
    (100 robots). A pointer to a structure (ctypes.POINTER(S) in the table)
    takes an S. A function pointer (a CFUNCTYPE in the table) takes an
    instance of that type or None (NULL); the last one passed is kept alive
    here until the next call of the same function replaces it.

    help(library.NAME) shows what the header says of a function. They are:"""

    def __init__(self, cdll: Any, path: str | None = None, functions: Any = None) -> None:
        self.cdll = cdll
        self.path = path
        self._callbacks: dict[tuple[str, int], Any] = {}
        # The library's own count, called unchecked: it takes no argument.
        self._count_robots: Callable[[], int] | None = getattr(cdll, "getNumRobots", None)
        for name, restype, argtypes in functions or FUNCTIONS:
            if hasattr(cdll, name):
                setattr(self, name, _bind(self, name, restype, argtypes))

    if TYPE_CHECKING:
        # The C functions are set per library, from the table.
        def __getattr__(self, name: str) -> Any: ...

    def __repr__(self) -> str:
        variant = getattr(self, "quibolinkIsSimulator", None)
        kind = "" if variant is None else (
            ", the simulator variant" if variant() else ", the real base station's")
        return f"<quibolink.Library {self.path or self.cdll}{kind}>"

    def _robots_in_use(self) -> int:
        # A library without the query: every robot the table holds, so that
        # an array is never too short for what C reads or writes.
        return MAX_ROBOTS if self._count_robots is None else self._count_robots()


# The declarations, for help(Library).
Library.__doc__ = (Library.__doc__ or "") + "\n\n" + "\n".join(
    f"    {DOCS[name].splitlines()[0]}" for name, _, _ in FUNCTIONS if name in DOCS)


def _bind(library: Library, name: str, restype: Any,
          argtypes: Sequence[Any]) -> Callable[..., Any]:
    """The checked function: the C function declared to ctypes, and a Python
    function of the same parameters that checks and converts each argument
    as its type in the table needs, then calls it."""
    if not name.isidentifier() or keyword.iskeyword(name) or name.startswith("_"):
        raise ValueError(f"not a C function name the binding can take: {name!r}")
    cfunc = getattr(library.cdll, name)
    cfunc.restype = restype
    cfunc.argtypes = [ctypes.POINTER(a.ctype) if isinstance(a, Array) else a for a in argtypes]
    parameters = _parameter_names(name, len(argtypes))
    namespace: dict[str, Any] = {"_cfunc": cfunc, "_name": name, "_library": library,
                                 **_HELPERS}
    checks, arrays, afterwards = [], [], []
    annotations: dict[str, Any] = {}
    for position, (parameter, argtype) in enumerate(zip(parameters, argtypes), 1):
        p = parameter
        annotations[p] = _annotation(argtype)
        if isinstance(argtype, Array):
            array = _ArrayArgument(library, name, position, argtype)
            namespace[f"_array{position}"] = array
            namespace[f"_buffer{position}"] = array.buffer_type
            length = argtype.length
            count = parameters[length.index] if isinstance(length, FromArgument) else "_"
            # A buffer of the exact type holds whatever C could touch: as it is.
            arrays += [f"if type({p}) is _buffer{position}:", f"    _back{position} = None"]
            if isinstance(length, FromArgument):
                arrays.append(f"    {count} = min(max({count}, {length.low}), {length.high})")
            arrays += ["else:", f"    {p}, _back{position}, {count} = _array{position}({p}, "
                       f"{count if count != '_' else None})"]
            if argtype.direction != IN:
                afterwards.append(f"if _back{position} is not None: _back{position}()")
        elif argtype in INTEGER_RANGES:
            low, high = INTEGER_RANGES[argtype]
            checks += [f"if type({p}) is not int: {p} = _integer(_name, {position}, {p})",
                       f"if not {low} <= {p} <= {high}: "
                       f"raise _outside(_name, {position}, {low}, {high}, {p})"]
        elif argtype is ctypes.c_char_p:
            checks.append(f"if {p} is not None: {p} = _text(_name, {position}, {p})")
        elif argtype is ctypes.c_void_p:
            checks.append(f"if {p} is not None and type({p}) is not int: "
                          f"{p} = _address(_name, {position}, {p})")
        elif _is_pointer(argtype):
            namespace[f"_type{position}"] = argtype._type_
            checks += [f"if type({p}) is not _type{position}: "
                       f"_structure(_name, {position}, _type{position}, {p})",
                       f"{p} = _byref({p})"]
        elif _is_function(argtype):
            namespace[f"_type{position}"] = argtype
            checks += [f"_keep{position} = {p}",
                       f"if {p} is None: {p} = _type{position}()",
                       f"elif type({p}) is not _type{position}: "
                       f"_function(_name, {position}, _type{position}, {p})"]
            # Kept while C may still call it: until the call that replaces it returned.
            afterwards.append(f"_library._callbacks[(_name, {position - 1})] = _keep{position}")
        else:
            checks.append(f"if type({p}) is not float: {p} = _real(_name, {position}, {p})")
    call = f"_cfunc({', '.join(parameters)})"
    if restype is ctypes.c_char_p:
        call += ".decode()"
    body = checks + arrays + ([f"_result = {call}", *afterwards, "return _result"]
                              if afterwards else [f"return {call}"])
    signature = ", ".join(parameters) + (", /" if parameters else "")
    source = f"def {name}({signature}):\n" + "".join(f"    {line}\n" for line in body)
    exec(compile(source, f"<quibolink binding of {name}>", "exec"), namespace)
    function: Callable[..., Any] = namespace[name]
    function.__annotations__ = {**annotations, "return": _result_annotation(restype)}
    function.__module__ = __name__
    function.__doc__ = (f"{DOCS.get(name, name)}\n\nFrom Python: {name}("
                        f"{', '.join(_describe(s) for s in argtypes)}) -> "
                        f"{_describe_result(restype)}")
    return function


def _parameter_names(name: str, count: int) -> list[str]:
    """The header's names of the function's parameters, as its declaration
    in DOCS has them; arg1, arg2, ... where they cannot serve as Python's."""
    declaration = DOCS.get(name, "").split("\n", 1)[0]
    inside = re.search(r"\((.*)\)", declaration)
    names = [] if inside is None else [
        re.findall(r"\w+", part)[-1] for part in inside.group(1).split(",")
        if part.strip() not in ("", "void")]
    usable = (len(names) == count and len(set(names)) == count and
              all(n.isidentifier() and not keyword.iskeyword(n) and not n.startswith("_")
                  for n in names))
    return names if usable else [f"arg{i}" for i in range(1, count + 1)]


class _ArrayArgument:
    """One array argument of one function: turns what the caller passes into
    what C is given, with a write-back for what C writes."""

    def __init__(self, library: Library, name: str, position: int, array: Array) -> None:
        self.library, self.name, self.position = library, name, position
        self.ctype, self.length, self.direction = array.ctype, array.length, array.direction
        length = array.length
        # The most C could touch: the whole table for the per-robot forms,
        # since the robots in use may change between this count and the call.
        self.capacity = (length.per_robot * MAX_ROBOTS if isinstance(length, PerRobot) else
                         length.high if isinstance(length, FromArgument) else length)
        self.buffer_type = self.ctype * self.capacity
        self.itemsize = ctypes.sizeof(self.ctype)
        self.formats = _buffer_formats(self.ctype)
        self.range = INTEGER_RANGES.get(self.ctype)
        self.description = _describe(array)

    def __call__(self, value: Any, count: Any) -> tuple[Any, Callable[[], Any] | None, int]:
        """(what C is given, the write-back or None, the elements C touches)."""
        needed = self._needed(count)
        if value is None:
            raise ValueError(f"{self._where()} is an array; None (a null pointer) is not "
                             "accepted")
        view = _view(value)
        if (view is not None and view.c_contiguous and view.itemsize == self.itemsize
                and _native_code(view.format) in self.formats):
            return self._from_buffer(value, view, needed)
        return self._from_sequence(value, needed)

    def _needed(self, count: Any) -> int:
        length = self.length
        if isinstance(length, PerRobot):
            return int(length.per_robot * self.library._robots_in_use())
        if isinstance(length, FromArgument):
            return int(min(max(count, length.low), length.high))
        return int(length)

    def _where(self) -> str:
        return f"{self.name}: argument {self.position}"

    def _too_short(self, needed: int, size: int) -> ValueError:
        return ValueError(f"{self._where()} needs at least {needed} elements "
                          f"({self.description}), got {size}")

    def _not_writable(self, value: Any) -> TypeError:
        return TypeError(f"{self._where()} is written to; pass a list or another mutable "
                         f"sequence, not {type(value).__name__}")

    def _from_buffer(self, value: Any, view: memoryview,
                     needed: int) -> tuple[Any, Callable[[], Any] | None, int]:
        # A buffer of the element type holds valid elements only: nothing
        # to check in it but its size.
        size = view.nbytes // self.itemsize
        if size < needed:
            raise self._too_short(needed, size)
        if self.direction != IN and view.readonly:
            raise self._not_writable(value)
        if not view.readonly and size >= self.capacity:
            return self.buffer_type.from_buffer(view), None, needed
        buffer = self.buffer_type()
        nbytes = needed * self.itemsize
        if self.direction != OUT:
            ctypes.memmove(buffer, view.tobytes()[:nbytes], nbytes)
        if self.direction == IN:
            return buffer, None, needed
        target = (ctypes.c_char * view.nbytes).from_buffer(view)
        return buffer, lambda: ctypes.memmove(target, buffer, nbytes), needed

    def _from_sequence(self, value: Any,
                       needed: int) -> tuple[Any, Callable[[], Any] | None, int]:
        try:
            size = len(value)
        except TypeError:
            raise TypeError(f"{self._where()} must be a sequence, "
                            f"not {type(value).__name__}") from None
        if size < needed:
            raise self._too_short(needed, size)
        if self.direction != IN and not hasattr(value, "__setitem__"):
            raise self._not_writable(value)
        buffer = self.buffer_type()
        if self.direction != OUT and needed:
            items = (value[:needed] if isinstance(value, (list, tuple)) else
                     [value[i] for i in range(needed)])
            if self.range is not None:
                items = self._checked(items)
                buffer[:needed] = items
            else:
                for i, item in enumerate(items):
                    buffer[i] = item
        if self.direction == IN:
            return buffer, None, needed

        def write_back() -> None:
            if type(value) is list:
                value[:needed] = buffer[:needed]
            else:
                for i in range(needed):
                    value[i] = buffer[i]
        return buffer, write_back, needed

    def _checked(self, items: Sequence[Any]) -> list[int]:
        assert self.range is not None
        low, high = self.range
        if not all(type(item) is int for item in items):
            items = [_integer(self.name, self.position, item, f" element {i}")
                     for i, item in enumerate(items)]
        if min(items) < low or max(items) > high:
            i = next(i for i, item in enumerate(items) if not low <= item <= high)
            raise _outside(self.name, self.position, low, high, items[i], f" element {i}")
        return list(items)


def _view(value: Any) -> memoryview | None:
    if isinstance(value, (list, tuple)):
        return None
    try:
        return memoryview(value)
    except TypeError:
        return None


# Byte-order marks that mean the machine's own order.
_NATIVE_ORDER = ("@", "=", "<" if sys.byteorder == "little" else ">")


def _native_code(fmt: str) -> str:
    """The struct code of a buffer's single-element format in the machine's
    own order ("i" for "<i" on a little-endian machine), else ""."""
    if fmt[:1] in _NATIVE_ORDER:
        fmt = fmt[1:]
    return fmt if len(fmt) == 1 else ""


def _buffer_formats(ctype: Any) -> frozenset[str]:
    """The struct codes of buffers whose elements are this C type's."""
    if ctype in INTEGER_RANGES:
        signed = INTEGER_RANGES[ctype][0] < 0
        return frozenset(code for code in "bhilqBHILQ"
                         if struct.calcsize(code) == ctypes.sizeof(ctype)
                         and code.islower() == signed)
    return frozenset("d") if ctype is ctypes.c_double else frozenset()


def _integer(name: str, position: int, value: Any, where: str = "") -> int:
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name}: argument {position}{where} must be an int, "
                        f"not {type(value).__name__}") from None


def _outside(name: str, position: int, low: int, high: int, value: int,
             where: str = "") -> ValueError:
    return ValueError(f"{name}: argument {position}{where} must be {low}..{high}, got {value}")


def _real(name: str, position: int, value: Any) -> float:
    if not isinstance(value, numbers.Real):
        raise TypeError(f"{name}: argument {position} must be a number, "
                        f"not {type(value).__name__}")
    return float(value)


def _text(name: str, position: int, value: Any) -> bytes:
    # A string argument may be null: the C function says what null means.
    if not isinstance(value, str):
        raise TypeError(f"{name}: argument {position} must be a str or None, "
                        f"not {type(value).__name__}")
    return value.encode()


def _address(name: str, position: int, value: Any) -> int:
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name}: argument {position} must be an address (int) or None, "
                        f"not {type(value).__name__}") from None


def _structure(name: str, position: int, structure: Any, value: Any) -> None:
    if value is None:
        raise ValueError(f"{name}: argument {position} is a pointer; None (a null pointer) "
                         "is not accepted")
    if not isinstance(value, structure):
        raise TypeError(f"{name}: argument {position} must be a {structure.__name__}, "
                        f"not {type(value).__name__}")


def _function(name: str, position: int, function_type: Any, value: Any) -> None:
    if not isinstance(value, function_type):
        raise TypeError(f"{name}: argument {position} must be a {function_type.__name__} "
                        f"or None, not {type(value).__name__}")


# What the written functions call, besides the C function.
_HELPERS = {"_integer": _integer, "_outside": _outside, "_real": _real, "_text": _text,
            "_address": _address, "_structure": _structure, "_function": _function,
            "_byref": ctypes.byref}


# The base of every CFUNCTYPE (ctypes._CFuncPtr, which typeshed does not name).
_FUNCTION_POINTER = ctypes.CFUNCTYPE(None).__mro__[1]


def _is_pointer(argtype: Any) -> bool:
    return isinstance(argtype, type) and issubclass(argtype, ctypes._Pointer)


def _is_function(argtype: Any) -> bool:
    return isinstance(argtype, type) and issubclass(argtype, _FUNCTION_POINTER)


def _annotation(argtype: Any) -> Any:
    """The Python type an argument takes, for help() and inspect.signature()."""
    if isinstance(argtype, Array):
        element = int if argtype.ctype in INTEGER_RANGES else argtype.ctype
        kind: Any = Sequence if argtype.direction == IN else MutableSequence
        return kind[element]
    if argtype in INTEGER_RANGES:
        return int
    if argtype is ctypes.c_char_p:
        return Optional[str]
    if argtype is ctypes.c_void_p:
        return Optional[int]
    if _is_pointer(argtype):
        return argtype._type_
    if _is_function(argtype):
        return Optional[argtype]
    return float


def _result_annotation(restype: Any) -> Any:
    return {None: None, ctypes.c_char_p: str, ctypes.c_double: float}.get(restype, int)


def _describe_result(restype: Any) -> str:
    if restype is None:
        return "None"
    if restype is ctypes.c_char_p:
        return "str"
    return "float" if restype is ctypes.c_double else "int"


def _describe(argtype: Any) -> str:
    if _is_function(argtype):
        return f"{argtype.__name__} or None"
    if _is_pointer(argtype):
        return f"{argtype._type_.__name__} *"
    if not isinstance(argtype, Array):
        return str(argtype.__name__)
    length = argtype.length
    if isinstance(length, PerRobot):
        count = f"{length.per_robot} per robot in use"
    elif isinstance(length, FromArgument):
        count = f"as many as argument {length.index + 1} says"
    else:
        count = str(length)
    return f"{argtype.direction} array of {argtype.ctype.__name__}, {count}"
