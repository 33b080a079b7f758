"""A program run on the simulator with one robot under observation, to see
where the robot comes to rest once the program has let go of the link.

run() starts `observed.py ADDRESS RECORD (-c CODE | SCRIPT) [ARGUMENT...]`
as a child: when the package there stops the link, the robot is first taken
out of the robots in use, so that it keeps what it last received, as a real
robot does once the link has ended, and the link goes on for REST_EXCHANGES
exchanges: a robot left driving drives on meanwhile, and the simulator's
picture of the end (QUIBO_SIM_SVG) shows where it stood still. RECORD gets,
as JSON, how far the robot had come (its odometry, mm) when the program was
interrupted: by Ctrl-C, or where CODE calls mark(). CODE runs with
quibolink, time, mark() and drive(robot, speed) at hand.

Ctrl-C raises KeyboardInterrupt where the program happens to be (a handler
of the program's own that raises), or with asyncio_ctrl_c it is handled as
asyncio.run() handles it (the main task cancelled)."""
import json
import math
import os
import runpy
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

REST_EXCHANGES = 150  # 600 ms of the link's time
ABSENT = 65000  # an address the test arenas do not have
WAIT = 20  # seconds; generous, machines are shared
MM_PER_S_PER_SPEED = 1.25
# Each exchange advances the simulated robots by 4 ms, the link's period: the
# robots' travel is counted in the link's time, whatever the machine's load.
STEP_US = "4000"
SVG = "{http://www.w3.org/2000/svg}"


def run(program, address, picture, record, interrupt_on=None, interrupt_after=0.0,
        asyncio_ctrl_c=False):
    """Runs the program (["-c", CODE] or [SCRIPT, ARGUMENT...]) under
    observation; with interrupt_on, Ctrl-C (SIGINT) interrupt_after seconds
    after it printed a line holding that. Fails unless the package stopped
    the link without a warning of unconfirmed stops. The result's
    ended_after_interrupt_s: from the Ctrl-C to the program's end."""
    env = dict(os.environ, QUIBO_SIM_SVG=str(picture), QUIBO_SIM_STEP_US=STEP_US,
               OBSERVED_CTRL_C="asyncio" if asyncio_ctrl_c else "raise")
    child = subprocess.Popen([sys.executable, os.path.abspath(__file__), str(address),
                              str(record), *program],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    interrupted_at = None
    try:
        if interrupt_on:
            for line in child.stdout:
                if interrupt_on in line:
                    time.sleep(interrupt_after)
                    child.send_signal(signal.SIGINT)
                    interrupted_at = time.monotonic()
                    break
        out, err = child.communicate(timeout=60)
        ended_at = time.monotonic()
    finally:
        child.kill()
    assert "did not confirm" not in err and "Fatal" not in err, err
    assert record.exists(), f"the link was not stopped through the package:\n{err}"
    result = subprocess.CompletedProcess(child.args, child.returncode, out, err)
    result.ended_after_interrupt_s = None if interrupted_at is None else ended_at - interrupted_at
    return result


def path_length(picture):
    """How far the one robot of the picture has come, along its path (mm)."""
    root = ET.parse(picture).getroot()
    legend = {e for g in root.iter(SVG + "g") if g.get("id") == "legend" for e in g.iter()}
    paths = [e for e in root.iter(SVG + "polyline")
             if e.get("class") == "path" and e not in legend]
    assert len(paths) == 1, f"{len(paths)} robot paths in the picture"
    points = [tuple(map(float, p.split(","))) for p in paths[0].get("points").split()]
    return sum(math.dist(a, b) for a, b in zip(points, points[1:]))


def assert_stopped_within(seconds, picture, record, speed):
    """The robot, driven straight ahead at `speed`, travelled no further
    after the interruption than it does in `seconds`."""
    came = json.loads(record.read_text())["at_interruption_mm"]
    assert came is not None and came >= 20, "the robot was driving when interrupted"
    after = path_length(picture) - came
    # 3 mm: the odometry of the moment is from a report up to 5 exchanges old.
    allowed = speed * MM_PER_S_PER_SPEED * seconds + 3
    assert after < allowed, f"{after:.0f} mm after the interruption: still driving"


def _observe(address, record_path, program):
    """In the child: the observation set up, then the program."""
    import quibolink

    library = quibolink.load()
    at_interruption = []

    def exchanges():
        stats = quibolink.LinkStats()
        library.getLinkStats(stats)
        return stats.exchanges

    def mark():
        at_interruption.append(library.getOdomXpos(address))

    def drive(robot, speed):
        """Drives the robot ahead until it has clearly left its start."""
        robot.speed(speed, speed)
        deadline = time.monotonic() + WAIT
        while robot.odometry[0] < 20 and time.monotonic() < deadline:
            time.sleep(0.005)

    def ctrl_c(signum, frame):
        mark()
        raise KeyboardInterrupt

    stop_link = library.stopCommunication

    def stop_after_a_rest():
        library.setRobotAddresses([ABSENT], 1)
        rest_from = exchanges()
        deadline = time.monotonic() + WAIT
        while exchanges() < rest_from + REST_EXCHANGES and time.monotonic() < deadline:
            time.sleep(0.01)
        with open(record_path, "w") as f:
            json.dump({"at_interruption_mm": at_interruption[-1] if at_interruption else None},
                      f)
        stop_link()

    library.stopCommunication = stop_after_a_rest
    if os.environ.get("OBSERVED_CTRL_C") == "asyncio":
        # asyncio.run() puts in its own handler (it cancels the main task)
        # while SIGINT's is Python's default: marked as it comes.
        install = signal.signal

        def marking_first(signum, handler):
            if signum == signal.SIGINT and callable(handler) and \
                    handler is not signal.default_int_handler:
                inner = handler

                def handler(number, frame):
                    mark()
                    return inner(number, frame)
            return install(signum, handler)

        signal.signal = marking_first
    else:
        signal.signal(signal.SIGINT, ctrl_c)
    if program[0] == "-c":
        sys.argv = ["-c", *program[2:]]
        exec(compile(program[1], "<program>", "exec"),
             {"quibolink": quibolink, "time": time, "mark": mark, "drive": drive})
    else:
        sys.argv = program
        runpy.run_path(program[0], run_name="__main__")


if __name__ == "__main__":
    _observe(int(sys.argv[1]), sys.argv[2], sys.argv[3:])
