"""The Pythonic layer: a Link that starts and always stops the radio link,
and a Robot object per address. Everything goes through the documented C
functions of the loaded library."""
from . import constants
from ._structs import LinkStats, RobotStats

DEFAULT_SEND_TIMEOUT = 0.3  # seconds


class NotDelivered(Exception):
    """A command did not reach the robot within the time-out."""

    def __init__(self, address, timeout):
        super().__init__(f"robot {address}: command not delivered within {timeout} s")
        self.address, self.timeout = address, timeout


class Robot:
    """One robot of a Link, named by its radio address. Setters store what
    the robot is to do (the link sends it); properties read the latest values
    the robot reported (0 until its first report)."""

    def __init__(self, library, address):
        self._lib = library
        self.address = address

    def __repr__(self):
        return f"Robot({self.address})"

    def speed(self, left, right):
        """Wheel speeds, -127..127 each (one unit about 1.25 mm/s)."""
        self._lib.setLeftSpeed(self.address, left)
        self._lib.setRightSpeed(self.address, right)

    def stop(self):
        self.speed(0, 0)

    def color(self, red, green, blue):
        """RGB LED levels, 0..100 each."""
        self._lib.setRed(self.address, red)
        self._lib.setGreen(self.address, green)
        self._lib.setBlue(self.address, blue)

    def small_led(self, led, on):
        """Small LED 0..7 on or off."""
        self._lib.setSmallLed(self.address, led, 1 if on else 0)

    def calibrate_sensors(self):
        """Calibrates the proximity, ground and accelerometer sensors (keep
        obstacles away meanwhile)."""
        self._lib.calibrateSensors(self.address)

    def restart_odometry(self):
        """Position and orientation back to 0 where the robot stands."""
        self._lib.startOdometryCalibration(self.address)

    def send(self, red=0, green=0, blue=0, flags=(0, 0), left=0, right=0, small_leds=0,
             timeout=DEFAULT_SEND_TIMEOUT):
        """Sets every command field at once (LEDs unlimited, the two flags
        bytes as given, see constants.FLAG1_* and FLAG2_*) and waits until the
        robot has them; raises NotDelivered after `timeout` seconds. The other
        robots of the link stay in use."""
        if self._lib.getIdFromAddress(self.address) < 0:
            raise LookupError(f"robot {self.address} is not among the robots in use")
        self._lib.setCompletePacket(self.address, red, green, blue, list(flags), left, right,
                                    small_leds)
        if self._lib.waitForUpdate(self.address, round(timeout * 1e6)):
            raise NotDelivered(self.address, timeout)

    def _block(self, function, size):
        values = [0] * size
        function(self.address, values)
        return tuple(values)

    @property
    def proximity(self):
        """The 8 proximity readings, sensor 0 first (0 and 7 look ahead)."""
        return self._block(self._lib.getAllProximity, constants.PROXIMITY_SENSORS)

    @property
    def proximity_ambient(self):
        return self._block(self._lib.getAllProximityAmbient, constants.PROXIMITY_SENSORS)

    @property
    def ground(self):
        """The 4 ground readings, left to right: about 900 light, 180 dark."""
        return self._block(self._lib.getAllGround, constants.GROUND_SENSORS)

    @property
    def ground_ambient(self):
        return self._block(self._lib.getAllGroundAmbient, constants.GROUND_SENSORS)

    @property
    def acceleration(self):
        """(x, y, z), 64 per g."""
        return (self._lib.getAccX(self.address), self._lib.getAccY(self.address),
                self._lib.getAccZ(self.address))

    @property
    def odometry(self):
        """(x mm, y mm, theta degrees) since the last odometry restart."""
        return (self._lib.getOdomXpos(self.address), self._lib.getOdomYpos(self.address),
                self._lib.getOdomTheta(self.address))

    @property
    def motor_steps(self):
        """(left, right) motor step counts, 8 per mm."""
        return (self._lib.getLeftMotSteps(self.address), self._lib.getRightMotSteps(self.address))

    @property
    def battery(self):
        """Battery level in percent, 0..100."""
        self._lib.getBatteryAdc(self.address)  # renews the percentage
        return self._lib.getBatteryPercent(self.address)

    @property
    def status(self):
        """The status byte: constants.STATUS_CHARGING, STATUS_BUTTON,
        STATUS_CHARGED."""
        return self._lib.getFlagRX(self.address)

    @property
    def link_quality(self):
        """Replies received, in percent, over the last 5 s window."""
        return self._lib.getRFQuality(self.address)

    def stats(self):
        """The robot's counters (reports, repliesLost, usSinceReport,
        deliveryLatencyUs) since it joined the robots in use."""
        stats = RobotStats()
        if self._lib.getRobotStats(self.address, stats) != 0:
            raise LookupError(f"robot {self.address} is not among the robots in use")
        return stats


class Link:
    """The radio link to a group of robots, as a context manager:

        with quibolink.Link([11, 22, 33]) as link:
            link[11].speed(30, 30)

    starts the link on entry and stops it on exit, also when the block ends
    in an exception or Ctrl-C. `library` defaults to the one load() chose."""

    def __init__(self, addresses, library=None):
        if library is None:
            from . import library as current
            library = current()
        self.library = library
        self.addresses = tuple(addresses)
        self.robots = tuple(Robot(library, a) for a in self.addresses)
        self._up = False

    def __getitem__(self, address):
        for robot in self.robots:
            if robot.address == address:
                return robot
        raise KeyError(f"robot {address} is not on this link")

    def __iter__(self):
        return iter(self.robots)

    def __len__(self):
        return len(self.robots)

    def start(self):
        lib = self.library
        # A script that runs for hours should not keep a processor busy.
        if hasattr(lib, "setPacingMode"):
            lib.setPacingMode(constants.PACING_LOW_CPU)
        lib.startCommunication(list(self.addresses), len(self.addresses))
        self._up = True

    def stop(self):
        """Stops the link; harmless when it is not up."""
        if self._up:
            self._up = False
            self.library.stopCommunication()

    @property
    def state(self):
        """One of constants.LINK_DOWN, LINK_WAITING, LINK_RUNNING,
        LINK_PAUSED, LINK_LOST, LINK_BUSY."""
        return self.library.getLinkState()

    def stats(self):
        """The link's counters (exchanges, sendsFailed, receivesFailed,
        repliesLost, reconnects, usSinceGoodExchange, exchangeRate)."""
        stats = LinkStats()
        self.library.getLinkStats(stats)
        return stats

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False
