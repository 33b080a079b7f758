"""Numbers by Python's number protocol: numpy's integers and floats where the
package takes ints and seconds, bools (numpy's too) and values out of range
still refused with the same messages; buffers of the C element type go to C
and come back without a copy; the package itself needs no numpy."""
import array
import ctypes
import os
import subprocess
import sys
import textwrap

import pytest
from stand_in import RecordingLibrary

import quibolink
from quibolink import Library

np = pytest.importorskip("numpy")


@pytest.fixture
def robot():
    """Robot 11 of an open link on the stand-in; every delivery confirmed at once."""
    recorder = RecordingLibrary(messageIsSent=1)
    with quibolink.Link([11, 22], library=Library(recorder), stop_on_close=False) as link:
        recorder.calls.clear()
        yield link[11], recorder


@pytest.mark.parametrize("call, reached", [
    (lambda r: r.speed(np.int64(10), np.int8(-5)),
     [("setSpeeds", (11, 10, -5))]),
    (lambda r: r.color(np.uint8(100), np.int32(0), np.int16(7)),
     [("setRed", (11, 100)), ("setGreen", (11, 0)), ("setBlue", (11, 7))]),
    (lambda r: r.small_led(np.int32(3), np.bool_(True)), [("setSmallLed", (11, 3, 1))]),
    (lambda r: r.send_complete(flags=np.array([2, 0]), left=np.int64(-127),
                               timeout=np.float32(0.3)),
     [("setCompletePacket", (11, 0, 0, 0, [2, 0], -127, 0, 0))]),
])
def test_numpy_numbers_are_taken_as_the_numbers_they_are(robot, call, reached):
    robot, recorder = robot
    call(robot)
    calls = [(name, tuple(list(a) if isinstance(a, ctypes.Array) else a for a in args))
             for name, args in recorder.calls if name.startswith(("set", "setSmall"))]
    assert calls == reached
    assert all(type(a) is int for _, args in calls for a in args if not isinstance(a, list)), \
        "C gets plain ints"


@pytest.mark.parametrize("call, error, message", [
    (lambda r: r.speed(np.int64(128), 0), ValueError, r"left must be -127\.\.127"),
    (lambda r: r.speed(np.True_, 0), ValueError, "left must be a whole number -127..127 "),
    (lambda r: r.speed(np.float64(1.0), 0), TypeError, "left must be a whole number"),
    (lambda r: r.small_led(3, np.int64(2)), ValueError, "on must be True or False"),
    (lambda r: r.send(flags=np.array([1, 2, 3])), ValueError, "flags must be a pair"),
    (lambda r: r.send(flags=np.array([1, 256])), ValueError, r"flags\[1\] must be 0\.\.255"),
    (lambda r: r.send(timeout=np.float32("nan")), ValueError, "finite number of seconds"),
    (lambda r: r.send(timeout=np.True_), TypeError, "number of seconds, not bool_"),
    (lambda r: r.send(flags={0: 1, 1: 2}), TypeError, "flags must be a pair"),
])
def test_numpy_numbers_out_of_range_or_bools_are_refused_as_before(robot, call, error, message):
    robot, recorder = robot
    with pytest.raises(error, match=message):
        call(robot)
    assert recorder.calls == []


def test_a_link_takes_a_numpy_array_of_addresses():
    recorder = RecordingLibrary()
    with quibolink.Link(np.arange(11, 14), library=Library(recorder)) as link:
        assert link.addresses == (11, 12, 13) and all(type(a) is int for a in link.addresses)
        assert 12 in link
    with pytest.raises(ValueError, match=r"addresses\[1\] must be 0\.\.65535"):
        quibolink.Link(np.array([1, 70000]), library=Library(recorder))


def test_the_raw_functions_take_numpy_integers_and_refuse_the_rest():
    recorder = RecordingLibrary(getNumRobots=100)
    library = Library(recorder)
    library.setLeftSpeed(np.int64(11), np.int8(-5))
    library.waitForUpdate(np.uint16(11), np.uint32(2**32 - 1))
    assert recorder.calls == [("setLeftSpeed", (11, -5)), ("waitForUpdate", (11, 2**32 - 1))]
    for call, error in ((lambda: library.setLeftSpeed(11, np.int64(128)), ValueError),
                        (lambda: library.setLeftSpeed(11, np.float64(1)), TypeError),
                        (lambda: library.setRedForAll(np.array([1.5] * 100)), TypeError)):
        with pytest.raises(error):
            call()
    assert len(recorder.calls) == 2


@pytest.mark.parametrize("make", [
    lambda: np.zeros(400, dtype=np.intc), lambda: np.zeros((100, 4), dtype=np.intc),
    lambda: array.array("i", [0] * 400), lambda: (ctypes.c_int * 4 * 100)()])
def test_a_buffer_that_holds_the_whole_table_is_what_c_writes_into(make):
    target = make()
    written = []

    def fill(buffer):
        written.append(ctypes.addressof(buffer))
        buffer[0], buffer[399] = 7, 9

    library = Library(RecordingLibrary(getNumRobots=100, getAllGroundFromAll=fill))
    library.getAllGroundFromAll(target)
    view = memoryview(target).cast("B").cast("i") if not isinstance(target, ctypes.Array) \
        else (ctypes.c_int * 400).from_buffer(target)
    assert (view[0], view[399]) == (7, 9)
    assert written == [ctypes.addressof((ctypes.c_int * 400).from_buffer(target))], \
        "C was given a copy"


@pytest.mark.parametrize("make", [lambda n: np.zeros(n, dtype=np.intc),
                                  lambda n: array.array("i", [0] * n), lambda n: [0] * n])
def test_a_shorter_buffer_goes_through_a_buffer_of_the_whole_table(make):
    """The robots in use may grow between the binding's count and the call:
    C always gets room for the whole table, and the caller what it asked for."""
    target, seen = make(8), []

    def fill(buffer):
        seen.append(len(buffer))
        buffer[:9] = list(range(1, 10))

    library = Library(RecordingLibrary(getNumRobots=2, getAllGroundFromAll=fill))
    library.getAllGroundFromAll(target)
    assert seen == [400]
    assert list(target) == list(range(1, 9))


def test_the_readings_of_all_robots_come_as_arrays_numpy_takes_as_they_are(simulator, arena):
    arena("11 1000 400 0", "22 300 400 0")
    with quibolink.Link([11, 22]) as link:
        link.send_all(red=1, timeout=2)
        for name, width in (("proximity", 8), ("proximity_ambient", 8), ("ground", 4),
                            ("ground_ambient", 4)):
            rows = getattr(link, name)
            readings = np.asarray(rows)
            assert readings.shape == (2, width) and readings.dtype == np.intc
            assert not readings.flags.owndata, f"{name}: numpy copied it"
            assert readings.tolist() == rows.tolist()
        assert link.ground.tolist()[1] == list(link[22].ground)


def test_the_package_works_without_numpy(simulator):
    program = textwrap.dedent("""
        import sys
        sys.modules["numpy"] = None  # any import of numpy fails
        import quibolink
        quibolink.load()
        with quibolink.Link([11]) as link:
            link[11].speed(10, 10)
            print(link.ground.tolist(), link[11].ground)
        assert "numpy" not in sys.modules or sys.modules["numpy"] is None
    """)
    run = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                         timeout=60, env=dict(os.environ, QUIBO_SIM_JOIN="on"))
    assert run.returncode == 0, run.stderr
