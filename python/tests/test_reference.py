"""The package as a reference: help(quibolink) shows the public names, each
with a docstring; the C functions carry the header's words; the public API
is typed; reprs show what objects hold; the version is the library's."""
import inspect
import os
import pydoc
import re
import typing

from stand_in import RecordingLibrary

import quibolink
import quibolink.aio
from quibolink import Library, LinkState
from quibolink._functions import FUNCTIONS
from quibolink._header_docs import DOCS

CLASSES = [quibolink.Link, quibolink.Robot, quibolink.BaseRobot, quibolink.Command,
           quibolink.LinkState, quibolink.NotDelivered, quibolink.NotInUse, quibolink.LinkClosed,
           quibolink.LinkStats, quibolink.RobotStats, quibolink.RobotCommand,
           quibolink.BaseStation, quibolink.Library, quibolink.Report, quibolink.ReportKind,
           quibolink.Reports, quibolink.reports.ReportStream, quibolink.aio.AsyncLink,
           quibolink.aio.AsyncRobot, quibolink.aio.AsyncReports]
FUNCTIONS_OF_THE_PACKAGE = [quibolink.load, quibolink.library, quibolink.library_path,
                            quibolink.base_stations,
                            quibolink.select_base_station, quibolink.version,
                            quibolink.is_simulator, quibolink.find_library,
                            quibolink.library_file_name, quibolink.load_library]


def public_members(cls):
    """(name, member) of what a class adds itself (not what ctypes, enum or
    Exception bring)."""
    return [(name, member) for name, member in vars(cls).items()
            if not name.startswith("_") and (callable(member) or isinstance(member, property))]


def test_help_lists_the_public_names():
    text = pydoc.render_doc(quibolink, renderer=pydoc.plaintext)
    for name in ("Link", "Robot", "NotDelivered", "LinkClosed", "LinkState", "base_stations",
                 "load", "select_base_station"):
        assert name in quibolink.__all__
        assert f"\n    {name}(" in text or f"class {name}(" in text, name
    assert all(hasattr(quibolink, name) for name in quibolink.__all__)
    assert "FLAG1_FRONT_IRS" in quibolink.__all__


def test_every_public_name_has_a_docstring():
    missing = [obj.__qualname__ for obj in CLASSES + FUNCTIONS_OF_THE_PACKAGE
               if not inspect.getdoc(obj)]
    for cls in CLASSES:
        missing += [f"{cls.__name__}.{name}" for name, member in public_members(cls)
                    if not (member.__doc__ or "").strip()]
    assert missing == []


def test_the_c_functions_say_what_the_header_says():
    library = Library(RecordingLibrary())
    for name, _, _ in FUNCTIONS:
        doc = getattr(library, name).__doc__
        assert doc.startswith(DOCS[name]), name
        assert "see quibolink.h" not in doc
    assert "0.0..100.0" in library.getRFQuality.__doc__


def test_the_c_functions_show_the_headers_parameters(header_text):
    """help() and inspect.signature() show each C function's parameters by
    the header's names, positional as in C, with the Python types they take."""
    library = Library(RecordingLibrary())
    wrong = []
    for name, params in re.findall(r"QUIBOLINK_API\s+[\w\s]+?\*?\s*(\w+)\(([^)]*)\);",
                                   header_text):
        in_header = [re.findall(r"\w+", p)[-1] for p in params.split(",")
                     if p.strip() not in ("", "void")]
        signature = inspect.signature(getattr(library, name))
        shown = [(p.name, p.kind, p.annotation is not p.empty)
                 for p in signature.parameters.values()]
        if shown != [(p, inspect.Parameter.POSITIONAL_ONLY, True) for p in in_header]:
            wrong.append(f"{name}{signature}")
    assert wrong == []
    text = pydoc.render_doc(library.setLeftSpeed, renderer=pydoc.plaintext)
    assert "setLeftSpeed(robotAddr: int, speed: int, /) -> None" in text
    assert str(inspect.signature(library.getRFQuality)) == "(robotAddr: int, /) -> float"


def test_exceptions_are_of_the_kinds_python_programs_catch():
    assert issubclass(quibolink.NotDelivered, TimeoutError)
    assert issubclass(quibolink.NotInUse, LookupError)
    assert issubclass(quibolink.LinkClosed, RuntimeError)
    error = quibolink.NotInUse(77)
    assert (str(error), error.address) == ("robot 77 is not among the robots in use", 77)


def test_the_public_api_is_typed():
    untyped = []
    for function in FUNCTIONS_OF_THE_PACKAGE + [
            member.fget if isinstance(member, property) else member
            for cls in CLASSES if cls is not Library for _, member in public_members(cls)
            if inspect.isfunction(member) or isinstance(member, property)]:
        hints = typing.get_type_hints(function)
        parameters = [p for p in inspect.signature(function).parameters if p != "self"]
        if "return" not in hints or any(p not in hints for p in parameters):
            untyped.append(function.__qualname__)
    assert untyped == []
    assert os.path.exists(os.path.join(os.path.dirname(quibolink.__file__), "py.typed"))


def test_the_package_carries_the_projects_license():
    """python/LICENSE, the wheel's license file, is the project's LICENSE."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "LICENSE")) as copy, \
            open(os.path.join(here, "..", "..", "LICENSE")) as original:
        assert copy.read() == original.read(), "copy LICENSE to python/LICENSE"


def test_the_version_is_the_librarys(simulator):
    assert quibolink.__version__ == simulator.quibolinkVersion()


def test_reprs_show_what_they_hold(simulator, arena):
    arena("11 300 200 0")
    assert repr(simulator) == f"<quibolink.Library {simulator.path}, the simulator variant>"
    link = quibolink.Link([11, 22])
    assert repr(link) == "<quibolink.Link [11, 22] not started>"
    with link:
        assert repr(link) == "<quibolink.Link [11, 22] open>"
        assert repr(link[11]) == "<quibolink.Robot 11, link open>"
        link[11].send_complete(red=10, timeout=2)
        stats = repr(link.stats())
        assert stats.startswith("LinkStats(exchanges=") and "exchangeRate=" in stats
        assert "size=" not in stats
        robot_stats = repr(link[11].stats())
        assert robot_stats.startswith("RobotStats(reports=") and "deliveryLatencyUs=" in robot_stats
        assert isinstance(link.state, LinkState) and link.state is LinkState.RUNNING
        assert repr(link.state) == "<LinkState.RUNNING: 2>"
        # Read as its name, counted as its number.
        assert (str(link.state), f"{link.state}", "%s" % link.state) == ("RUNNING",) * 3
        assert (link.state == quibolink.LINK_RUNNING, f"{link.state:d}") == (True, "2")
        assert repr(quibolink.BaseStation()) == "BaseStation(path=b'', serial=b'')"
    assert repr(link) == "<quibolink.Link [11, 22] closed>"


def test_membership_matches_indexing():
    link = quibolink.Link([11, 22], library=Library(RecordingLibrary()))
    for address, present in ((11, True), (22, True), (12, False), ("11", False), (None, False),
                             ([11], False)):
        assert (address in link) is present, address
        if present:
            assert link[address].address == address
