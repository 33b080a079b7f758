"""Which quibolink library the package loads, and loading it.

In this order: a path given to load(); the simulator variant that
QUIBOLINK_SIMULATOR names (quibolink-sim sets it: a program run under it
gets a simulator variant and nothing else); the file QUIBOLINK_LIBRARY
names; with simulator=True the simulator variant of the install tree the
package belongs to; else the real library of the install tree, a copy
beside the package, or the system's loader by file name (LD_LIBRARY_PATH,
ld.so.cache). With simulator=True or QUIBOLINK_SIMULATOR set, a library
that is not a simulator variant is refused."""
from __future__ import annotations

import ctypes
import importlib
import os
import sys
from typing import Any

from ._binding import Library

ENVIRONMENT_VARIABLE = "QUIBOLINK_LIBRARY"
SIMULATOR_VARIABLE = "QUIBOLINK_SIMULATOR"
_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
_loaded: dict[str, Library] = {}


def library_file_name(platform: str = sys.platform) -> str:
    """The file name of the library, and of its simulator variant."""
    return "quibolink.dll" if platform.startswith(("win32", "cygwin")) else "libquibolink.so.1"


def _install_tree() -> Any:
    """The library folders of the install tree, relative to this package,
    written by `cmake --install`; None in a source tree."""
    try:
        return importlib.import_module("._install_paths", __package__)
    except ImportError:
        return None


def simulator_only() -> bool:
    """True when the environment asks for the simulator (QUIBOLINK_SIMULATOR)."""
    return bool(os.environ.get(SIMULATOR_VARIABLE))


def find_library(simulator: bool = False) -> str:
    """The path (or bare file name) load() would take."""
    name = library_file_name()
    for variable in (SIMULATOR_VARIABLE, ENVIRONMENT_VARIABLE):
        if os.environ.get(variable):
            return os.environ[variable]
    tree = _install_tree()
    if simulator:
        if tree is not None and tree.SIMULATOR_LIBRARY_DIR is not None:
            return os.path.normpath(os.path.join(_PACKAGE_DIR, tree.SIMULATOR_LIBRARY_DIR, name))
        raise FileNotFoundError(
            "quibolink: no simulator variant: this copy of the package is not part of an "
            f"install tree that has one; set {ENVIRONMENT_VARIABLE} to the simulator's {name}")
    if tree is not None:
        return os.path.normpath(os.path.join(_PACKAGE_DIR, tree.LIBRARY_DIR, name))
    beside = os.path.join(_PACKAGE_DIR, name)
    return beside if os.path.exists(beside) else name


def load_library(path: str | None = None, simulator: bool = False) -> Library:
    """The Library at path (default: find_library(simulator)); one Library per
    file, loaded once."""
    path = path or find_library(simulator)
    if path not in _loaded:
        try:
            cdll = ctypes.CDLL(path)
        except OSError as error:
            raise OSError(f"quibolink: cannot load {path}: {error}") from error
        _loaded[path] = Library(cdll, path)
    library = _loaded[path]
    if (simulator or simulator_only()) and not library.quibolinkIsSimulator():
        raise OSError(f"quibolink: {path} is not the simulator variant" +
                      (f" ({SIMULATOR_VARIABLE} asks for the simulator only)"
                       if simulator_only() else ""))
    return library
