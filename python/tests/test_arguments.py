"""Argument checks of the binding, before any call reaches C: a null
pointer, a short array, a value out of its C type's range or of the wrong
type raises, and the C function is not called. A stand-in for the C library
records what does reach it."""
import ctypes
import types

import pytest
from stand_in import UNRECORDED, RecordingLibrary

from quibolink import BaseStation, Library
from quibolink._functions import FUNCTIONS, MessageHandler
from quibolink._types import Array, FromArgument, PerRobot

ROBOTS = 3  # robots in use in the stand-in, once started


def valid_arguments(argtypes):
    """A call that passes every check: arrays as long as needed, scalars 0."""
    args = []
    for argtype in argtypes:
        if isinstance(argtype, type) and issubclass(argtype, ctypes._Pointer):
            args.append(argtype._type_())
        elif argtype is ctypes.c_char_p:
            args.append("1-1")
        elif isinstance(argtype, type) and issubclass(argtype, ctypes._CFuncPtr):
            args.append(None)
        elif not isinstance(argtype, Array):
            args.append(ROBOTS if argtype is ctypes.c_int else 0)
        elif isinstance(argtype.length, PerRobot):
            args.append([0] * argtype.length.per_robot * ROBOTS)
        elif isinstance(argtype.length, FromArgument):
            args.append([0] * ROBOTS)
        else:
            args.append([0] * argtype.length)
    return args


@pytest.fixture
def stand_in():
    recorder = RecordingLibrary(getNumRobots=ROBOTS)
    library = Library(recorder)
    library.startCommunication([1, 2, 3], ROBOTS)
    recorder.calls.clear()
    return recorder, library


ARRAY_ARGUMENTS = [(name, position) for name, _, argtypes in FUNCTIONS
                   for position, argtype in enumerate(argtypes) if isinstance(argtype, Array)]


def test_valid_calls_reach_c_with_every_function(stand_in):
    recorder, library = stand_in
    for name, _, argtypes in FUNCTIONS:
        getattr(library, name)(*valid_arguments(argtypes))
    assert recorder.names() == [entry[0] for entry in FUNCTIONS if entry[0] not in UNRECORDED]


@pytest.mark.parametrize("name, position", ARRAY_ARGUMENTS)
def test_none_for_an_array_is_refused(stand_in, name, position):
    recorder, library = stand_in
    argtypes = dict((n, s) for n, _, s in FUNCTIONS)[name]
    args = valid_arguments(argtypes)
    args[position] = None
    with pytest.raises(ValueError, match=r"None \(a null pointer\)"):
        getattr(library, name)(*args)
    assert recorder.calls == []


@pytest.mark.parametrize("name, position", ARRAY_ARGUMENTS)
def test_an_array_one_element_short_is_refused(stand_in, name, position):
    recorder, library = stand_in
    argtypes = dict((n, s) for n, _, s in FUNCTIONS)[name]
    args = valid_arguments(argtypes)
    args[position] = args[position][:-1]
    with pytest.raises(ValueError, match="needs at least"):
        getattr(library, name)(*args)
    assert recorder.calls == []


@pytest.mark.parametrize("call, error", [
    (lambda lib: lib.setLeftSpeed(11, 128), ValueError),
    (lambda lib: lib.setLeftSpeed(11, -129), ValueError),
    (lambda lib: lib.setRed(11, 256), ValueError),
    (lambda lib: lib.setRed(11, -1), ValueError),
    (lambda lib: lib.getProximity(2**31, 0), ValueError),
    (lambda lib: lib.waitForUpdate(11, -1), ValueError),
    (lambda lib: lib.waitForUpdate(11, 2**32), ValueError),
    (lambda lib: lib.setLeftSpeed(11, 1.5), TypeError),
    (lambda lib: lib.setLeftSpeed("11", 0), TypeError),
    (lambda lib: lib.setLeftSpeedForAll([0, 0, 200]), ValueError),
    (lambda lib: lib.setCompletePacket(11, 0, 0, 0, [0, 256], 0, 0, 0), ValueError),
    (lambda lib: lib.getAllProximity(11, (0,) * 8), TypeError),
    (lambda lib: lib.getAllProximity(11, 8), TypeError),
    (lambda lib: lib.setLeftSpeed(11), TypeError),
    (lambda lib: lib.stopCommunication(1), TypeError),
])
def test_scalars_out_of_range_or_of_the_wrong_type_are_refused(stand_in, call, error):
    recorder, library = stand_in
    with pytest.raises(error):
        call(library)
    assert recorder.calls == []


def test_per_robot_arrays_follow_the_librarys_count_of_robots_in_use():
    robots = {"in use": 5}
    recorder = RecordingLibrary(getNumRobots=lambda: robots["in use"])
    library = Library(recorder)
    with pytest.raises(ValueError, match="needs at least 5"):
        library.setLeftSpeedForAll([0] * 4)
    robots["in use"] = 1  # as after a sendMessageToRobot, whoever made it
    library.setLeftSpeedForAll([7])
    robots["in use"] = 4
    with pytest.raises(ValueError, match="needs at least 32"):
        library.getAllProximityFromAll([0] * 31)
    robots["in use"] = 100
    with pytest.raises(ValueError, match="needs at least 400"):
        library.getAllGroundFromAll([0] * 399)
    # Whatever C writes fits: the buffer holds the whole table.
    written = []
    recorder.answers["getAllGroundFromAll"] = lambda buffer: written.append(len(buffer))
    library.getAllGroundFromAll([0] * 400)
    assert written == [400]


def test_robots_in_use_come_from_the_library_when_c_changes_them(simulator):
    simulator.setRobotAddresses([5, 6, 7], 3)
    simulator.cdll.setRobotAddresses((ctypes.c_int * 2)(5, 6), 2)  # behind the binding's back
    assert simulator.getNumRobots() == 2
    simulator.setLeftSpeedForAll([0, 0])


def test_a_library_without_the_count_needs_arrays_for_the_whole_table():
    library = Library(RecordingLibrary(missing=("getNumRobots",)))
    with pytest.raises(ValueError, match="needs at least 100"):
        library.setRedForAll([0] * 99)


def test_only_the_counted_addresses_are_read(stand_in):
    recorder, library = stand_in
    library.startCommunication([1, 2], 2)
    with pytest.raises(ValueError, match="needs at least 2"):
        library.setRobotAddresses([1], 2)


@pytest.mark.parametrize("count", [1, 64, 65, 1000, 2**31 - 1])
def test_c_is_never_given_a_count_larger_than_its_buffer(count):
    seen = []

    def list_stations(buffer, max_stations):
        seen.append((len(buffer), max_stations))
        return 2

    library = Library(RecordingLibrary(listBaseStations=list_stations))
    assert library.listBaseStations([BaseStation() for _ in range(min(count, 100))], count) == 2
    (room, given), = seen
    assert given <= room


def test_a_function_the_library_lacks_is_absent():
    library = Library(RecordingLibrary(missing=("setLeftSpeed",)))
    assert not hasattr(library, "setLeftSpeed")
    assert hasattr(library, "setRightSpeed")


class Pair(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint), ("value", ctypes.c_int)]


def test_a_structure_goes_by_reference_and_none_is_refused():
    def fill_pair(reference):
        reference._obj.value = 42

    filler = types.SimpleNamespace(fillPair=fill_pair)
    library = Library(filler, functions=(("fillPair", None, (ctypes.POINTER(Pair),)),))
    pair = Pair(ctypes.sizeof(Pair), 0)
    library.fillPair(pair)
    assert pair.value == 42
    with pytest.raises(ValueError, match="null pointer"):
        library.fillPair(None)
    with pytest.raises(TypeError, match="must be a Pair"):
        library.fillPair(ctypes.c_int(1))


def test_a_function_pointer_takes_its_type_or_none_and_stays_alive_while_set(stand_in):
    recorder, library = stand_in
    handler = MessageHandler(lambda line, stream, context: None)
    library.setLinkMessageHandler(handler, None)
    library.setLinkMessageHandler(None, 7)
    (_, (first, _)), (_, (second, context)) = recorder.calls
    assert first is handler
    assert isinstance(second, MessageHandler) and not second, "None goes as a NULL function"
    assert context == 7
    with pytest.raises(TypeError, match="must be a MessageHandler or None"):
        library.setLinkMessageHandler(lambda line, stream, context: None, None)
    with pytest.raises(TypeError, match="address"):
        library.setLinkMessageHandler(None, "context")
    assert len(recorder.calls) == 2


def test_the_version_comes_back_as_text(stand_in):
    assert stand_in[1].quibolinkVersion() == "9.9.9"
