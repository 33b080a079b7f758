"""One robot of a Link: setters that store what it is to do (the link's
thread sends it), readings of what it last reported, and commands sent with
a wait for their delivery. Everything goes through the C functions of the
link's library; every call checks all its arguments first."""
from __future__ import annotations

import ctypes
from typing import TYPE_CHECKING, Any, Callable, Mapping, NamedTuple, Sequence

from . import _checks, constants
from ._delivery import wait_delivered
from ._structs import RobotCommand, RobotStats
from .errors import LinkClosed, NotDelivered, NotInUse

if TYPE_CHECKING:
    from .link import Link

DEFAULT_SEND_TIMEOUT = 0.3  # seconds

# Wheel speeds the Pythonic layer takes. The C type also holds -128, which the
# radio sends with magnitude 0 (a stop that reads as full reverse): refused.
SPEED_RANGE = (-127, 127)
LED_RANGE = (0, 100)  # percent
SPEED_UNIT = " (one unit about 1.25 mm/s)"
LED_UNIT = " (percent)"


def _speed(name: str, value: Any) -> int:
    if type(value) is int and -127 <= value <= 127:  # the common case, at once
        return value
    return _checks.whole_number(name, value, *SPEED_RANGE, SPEED_UNIT)


def _led(name: str, value: Any) -> int:
    if type(value) is int and 0 <= value <= 100:
        return value
    return _checks.whole_number(name, value, *LED_RANGE, LED_UNIT)


def _small_leds(name: str, value: Any) -> int:
    return _checks.whole_number(name, value, 0, 255, " (bit n: small LED n)")


# The fields of a command that a send changes, and the check of each.
FIELDS: dict[str, Callable[[str, Any], Any]] = {
    "red": _led, "green": _led, "blue": _led, "flags": _checks.flags_pair, "left": _speed,
    "right": _speed, "small_leds": _small_leds}


def checked_changes(changes: Mapping[str, Any], where: str = "") -> dict[str, Any]:
    """The fields to change, each checked (None: left as it is); TypeError
    for a name that is not a field of a command. `where` starts a message."""
    for name in changes:
        if name not in FIELDS:
            raise TypeError(f"{where}{name!r} is not a field of a command "
                            f"(they are {', '.join(FIELDS)})")
    return {name: FIELDS[name](name, value) for name, value in changes.items()
            if value is not None}


def complete_command(red: Any, green: Any, blue: Any, flags: Any, left: Any, right: Any,
                     small_leds: Any) -> Command:
    """The command of a send_complete(), each field checked."""
    return Command(_led("red", red), _led("green", green), _led("blue", blue),
                   _checks.flags_pair("flags", flags), _speed("left", left),
                   _speed("right", right), _small_leds("small_leds", small_leds))


class Command(NamedTuple):
    """A robot's command as the library's table holds it: what goes out to
    the robot on every exchange of its group."""
    red: int
    green: int
    blue: int
    flags: tuple[int, int]  #: (first flags byte, second flags byte)
    left: int
    right: int
    small_leds: int  #: bit n: small LED n

    def fields(self) -> tuple[int, int, int, list[int], int, int, int]:
        """The arguments of setCompletePacket() after the address."""
        return (self.red, self.green, self.blue, list(self.flags), self.left, self.right,
                self.small_leds)


class BaseRobot:
    """What Robot and AsyncRobot share: everything but the sends that wait
    for their delivery. A robot of a Link, named by its radio address
    (`address`). Setters store what the robot is to do and return at once
    (the link's thread sends it); properties read the latest values the
    robot reported (0 until its first report). Once the link is closed
    every call raises LinkClosed, and a send waiting for its delivery ends
    at once with LinkClosed.

    A robot that a raw call of the library took out of the robots in use
    raises NotInUse (a LookupError) where its entry is needed: `command`,
    send(), send_complete(), stats().

    Ranges: wheel speeds -127..127 (one unit about 1.25 mm/s, positive
    forward; the C type's -128 is refused: the radio would send it as a
    stop), LED levels 0..100, the small-LED mask 0..255, flags bytes 0..255,
    time-outs in seconds. Integers may be any with __index__ (numpy's too),
    time-outs any real number; a bool is refused where a number is due."""

    def __init__(self, link: Link, address: int) -> None:
        self._link = link
        self.address = address

    _shown_as = "quibolink.Robot"

    def __repr__(self) -> str:
        return f"<{self._shown_as} {self.address}, link {self._link.phase}>"

    @property
    def _c(self) -> Any:
        """The link's library, while the link is open."""
        return self._link._open_library()

    def speed(self, left: int, right: int) -> None:
        """Wheel speeds, -127..127 each, positive forward (one unit about
        1.25 mm/s, so 127 is about 159 mm/s)."""
        left, right = _speed("left", left), _speed("right", right)
        with self._link._gate:
            # Both in one store: no packet carries one new speed with one old.
            self._c.setSpeeds(self.address, left, right)

    def stop(self) -> None:
        """Both wheel speeds to 0 (stored; the link sends it)."""
        self.speed(0, 0)

    def color(self, red: int, green: int, blue: int) -> None:
        """RGB LED levels, 0 (off) ..100 (full) each."""
        red, green, blue = _led("red", red), _led("green", green), _led("blue", blue)
        with self._link._gate:
            c = self._c
            c.setRed(self.address, red)
            c.setGreen(self.address, green)
            c.setBlue(self.address, blue)

    def small_led(self, led: int, on: bool) -> None:
        """Small LED `led` (0..7) on (True) or off (False)."""
        led = _checks.whole_number("led", led, 0, 7)
        on = _checks.on_off("on", on)
        with self._link._gate:
            self._c.setSmallLed(self.address, led, 1 if on else 0)

    def calibrate_sensors(self) -> None:
        """Calibrates the proximity, ground and accelerometer sensors (keep
        obstacles away meanwhile)."""
        with self._link._gate:
            self._c.calibrateSensors(self.address)

    def restart_odometry(self) -> None:
        """Position and orientation back to 0 where the robot stands."""
        with self._link._gate:
            self._c.startOdometryCalibration(self.address)

    @property
    def command(self) -> Command:
        """What the robot is being sent (its command in the library's table)."""
        return self._command(self._c)

    def _command(self, c: Any) -> Command:
        held = RobotCommand()
        if c.getRobotCommand(self.address, held) != 0:
            raise NotInUse(self.address)
        return Command(held.red, held.green, held.blue, (held.flags[0], held.flags[1]),
                       held.leftSpeed, held.rightSpeed, held.smallLeds)

    def _store(self, c: Any, changes: Mapping[str, Any]) -> None:
        """The command as the table holds it with these fields changed; the
        caller holds the link's gate."""
        command = self._command(c)._replace(**changes)
        c.setCompletePacket(self.address, *command.fields())

    def _store_changes(self, changes: Mapping[str, Any]) -> Any:
        """A send's storing: the checked changes into the table's command;
        the library, for the wait."""
        with self._link._gate:
            c = self._c
            self._store(c, changes)
        return c

    def _store_complete(self, command: Command) -> Any:
        """A complete send's storing; the library, for the wait."""
        with self._link._gate:
            c = self._c
            if c.getIdFromAddress(self.address) < 0:
                raise NotInUse(self.address)
            c.setCompletePacket(self.address, *command.fields())
        return c

    def _undelivered(self, timeout: float) -> Exception:
        """What a send whose wait ended without the delivery raises."""
        if not self._link._is_open():
            return LinkClosed(f"robot {self.address}: the link was closed before the command "
                              "was delivered")
        return NotDelivered(self.address, timeout)

    def _block(self, function_name: str, size: int) -> tuple[int, ...]:
        values = (ctypes.c_int * size)()  # goes to C as it is
        getattr(self._c, function_name)(self.address, values)
        return tuple(values[:])

    @property
    def proximity(self) -> tuple[int, ...]:
        """The 8 proximity readings, sensor 0 first (0 and 7 look ahead, then
        clockwise: 1 front-right ... 6 front-left): 0 with nothing near,
        about 3000 touching."""
        return self._block("getAllProximity", constants.PROXIMITY_SENSORS)

    @property
    def proximity_ambient(self) -> tuple[int, ...]:
        """The 8 ambient proximity readings (the room's own infrared light at
        each proximity sensor), sensor 0 first."""
        return self._block("getAllProximityAmbient", constants.PROXIMITY_SENSORS)

    @property
    def ground(self) -> tuple[int, ...]:
        """The 4 ground readings, left to right: about 900 light, 180 dark,
        near 0 over the table's edge."""
        return self._block("getAllGround", constants.GROUND_SENSORS)

    @property
    def ground_ambient(self) -> tuple[int, ...]:
        """The 4 ambient ground readings (the room's own infrared light at
        each ground sensor), left to right."""
        return self._block("getAllGroundAmbient", constants.GROUND_SENSORS)

    @property
    def acceleration(self) -> tuple[int, int, int]:
        """(x, y, z), 64 per g: standing flat (0, 0, 64)."""
        c = self._c
        return (c.getAccX(self.address), c.getAccY(self.address), c.getAccZ(self.address))

    @property
    def odometry(self) -> tuple[int, int, int]:
        """(x mm, y mm, theta degrees) since the last odometry restart."""
        c = self._c
        return (c.getOdomXpos(self.address), c.getOdomYpos(self.address),
                c.getOdomTheta(self.address))

    @property
    def motor_steps(self) -> tuple[int, int]:
        """(left, right) motor step counts, 8 per mm."""
        c = self._c
        return (c.getLeftMotSteps(self.address), c.getRightMotSteps(self.address))

    @property
    def selector(self) -> int:
        """The selector's position, 0..255."""
        selector: int = self._c.getSelector(self.address)
        return selector

    @property
    def tv_remote(self) -> int:
        """The last TV-remote command received, 0..255 (with FLAG1_TV_REMOTE on)."""
        command: int = self._c.getTVRemoteCommand(self.address)
        return command

    @property
    def battery(self) -> int:
        """Battery level in percent, 0..100."""
        c = self._c
        c.getBatteryAdc(self.address)  # renews the percentage
        percent: int = c.getBatteryPercent(self.address)
        return percent

    @property
    def status(self) -> int:
        """The status byte: STATUS_CHARGING, STATUS_BUTTON, STATUS_CHARGED."""
        status: int = self._c.getFlagRX(self.address)
        return status

    @property
    def link_quality(self) -> float:
        """Replies received, in percent, over the last closed 5 s window
        (100.0 before the first window has closed)."""
        quality: float = self._c.getRFQuality(self.address)
        return quality

    def stats(self) -> RobotStats:
        """The robot's counters (reports, repliesLost, usSinceReport,
        deliveryLatencyUs, lastReportType) since it joined the robots in use."""
        stats = RobotStats()
        if self._c.getRobotStats(self.address, stats) != 0:
            raise NotInUse(self.address)
        return stats


class Robot(BaseRobot):
    """One robot of a Link (see BaseRobot for its setters and readings),
    with the sends that wait for their delivery in the calling thread."""

    def send(self, *, red: int | None = None, green: int | None = None,
             blue: int | None = None, flags: Sequence[int] | None = None,
             left: int | None = None, right: int | None = None,
             small_leds: int | None = None, timeout: float = DEFAULT_SEND_TIMEOUT) -> None:
        """Changes the fields given (the others stay as the robot has them:
        send(green=100) turns the green LED on and leaves the wheels
        turning), and waits until the robot has the whole command; raises
        NotDelivered after `timeout` seconds, or when the robot leaves the
        robots in use first, and LinkClosed at once when the link is closed
        meanwhile; NotInUse (a LookupError) when a raw call of the library
        took the robot out of the robots in use. Ranges and units as for
        send_complete(); without any field it confirms the command as it
        stands. The link's other robots stay in use. Link.send_all() sends
        to many robots with one wait."""
        changes = checked_changes(dict(red=red, green=green, blue=blue, flags=flags, left=left,
                                       right=right, small_leds=small_leds))
        timeout = _checks.seconds("timeout", timeout)
        self._confirm(self._store_changes(changes), timeout)

    def send_complete(self, red: int = 0, green: int = 0, blue: int = 0,
                      flags: Sequence[int] = (0, 0), left: int = 0, right: int = 0,
                      small_leds: int = 0, timeout: float = DEFAULT_SEND_TIMEOUT) -> None:
        """Sends a complete command, every field as given here and every
        field not given as 0 (so a robot that was driving stops), and waits
        until the robot has it; raises NotDelivered after `timeout` seconds,
        or when the robot leaves the robots in use first, and LinkClosed at
        once when the link is closed meanwhile, NotInUse as send() does.
        `flags` is the pair
        (first flags byte, second flags byte), see FLAG1_* and FLAG2_*;
        `small_leds` a mask, bit n for small LED n. LED levels 0..100, wheel
        speeds -127..127. The link's other robots stay in use."""
        command = complete_command(red, green, blue, flags, left, right, small_leds)
        timeout = _checks.seconds("timeout", timeout)
        self._confirm(self._store_complete(command), timeout)

    def _confirm(self, c: Any, timeout: float) -> None:
        link = self._link
        # Waits on the link's events (its descriptor, see _events).
        if wait_delivered(c, [self.address], timeout, lambda: not link._is_open(),
                          link._events.looker()):
            raise self._undelivered(timeout)
