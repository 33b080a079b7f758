"""Which quibolink library the package loads, and loading it.

In this order: a path given to load(); with simulator=True the simulator
variant of the install tree the package belongs to; the file named by
QUIBOLINK_LIBRARY; the real library of the install tree; a copy beside the
package; the system's loader by file name (LD_LIBRARY_PATH, ld.so.cache)."""
import ctypes
import os
import sys

from ._binding import Library

ENVIRONMENT_VARIABLE = "QUIBOLINK_LIBRARY"
_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
_loaded = {}


def library_file_name(platform=sys.platform):
    """The file name of the library, and of its simulator variant."""
    return "quibolink.dll" if platform.startswith(("win32", "cygwin")) else "libquibolink.so.1"


def _install_tree():
    """The library folders of the install tree, relative to this package,
    written by `cmake --install`; None in a source tree."""
    try:
        from . import _install_paths
    except ImportError:
        return None
    return _install_paths


def find_library(simulator=False):
    """The path (or bare file name) load() would take."""
    name = library_file_name()
    tree = _install_tree()
    if simulator:
        if tree is None or tree.SIMULATOR_LIBRARY_DIR is None:
            raise FileNotFoundError(
                "quibolink: no simulator variant: this copy of the package is not part of an "
                f"install tree that has one; set {ENVIRONMENT_VARIABLE} to the simulator's "
                f"{name} and call load() instead")
        return os.path.normpath(os.path.join(_PACKAGE_DIR, tree.SIMULATOR_LIBRARY_DIR, name))
    if os.environ.get(ENVIRONMENT_VARIABLE):
        return os.environ[ENVIRONMENT_VARIABLE]
    if tree is not None:
        return os.path.normpath(os.path.join(_PACKAGE_DIR, tree.LIBRARY_DIR, name))
    beside = os.path.join(_PACKAGE_DIR, name)
    return beside if os.path.exists(beside) else name


def load_library(path=None, simulator=False):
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
    if simulator and not library.quibolinkIsSimulator():
        raise OSError(f"quibolink: {path} is not the simulator variant")
    return library
