"""Every function the C library exports, with its C name, result type and
argument types: one line each. The binding (_binding.py) declares them to
ctypes and checks every call against them."""
from ctypes import CFUNCTYPE, POINTER
from ctypes import c_byte as schar
from ctypes import c_char_p, c_double, c_int, c_ubyte, c_uint, c_ulonglong, c_void_p

from ._structs import BaseStation, LinkStats, RobotCommand, RobotStats
from ._types import FromArgument, In, InOut, Out, PerRobot
from .constants import MAX_ROBOTS

# An address list and its count: the count says how many addresses are read.
ADDRESSES = In(c_int, FromArgument(1, 0, MAX_ROBOTS))
FLAGS = In(c_ubyte, 2)
# QuiboMessageHandler: (line, stream, context).
MessageHandler = CFUNCTYPE(None, c_char_p, c_int, c_void_p)
MessageHandler.__name__ = MessageHandler.__qualname__ = "MessageHandler"
MessageHandler.__module__ = __name__

# name, result type, argument types
FUNCTIONS = (
    ("quibolinkVersion", c_char_p, ()),
    ("quibolinkIsSimulator", c_int, ()),
    # link
    ("startCommunication", None, (ADDRESSES, c_int)),
    ("stopCommunication", None, ()),
    ("stopTransferData", None, ()),
    ("resumeTransferData", None, ()),
    ("getRFQuality", c_double, (c_int,)),
    ("setPacingMode", None, (c_int,)),
    ("setLinkPriority", None, (c_int,)),
    ("setCommandTimeout", None, (c_int,)),
    ("setLinkRecording", c_int, (c_char_p,)),
    ("setLinkMessages", None, (c_int,)),
    ("setLinkMessageHandler", None, (MessageHandler, c_void_p)),
    # base stations
    ("listBaseStations", c_int, (Out(BaseStation, FromArgument(1, 0, 64)), c_int)),
    ("selectBaseStation", c_int, (c_char_p,)),
    # link state and counters
    ("getLinkState", c_int, ()),
    ("getLinkStats", c_int, (POINTER(LinkStats),)),
    ("getRobotStats", c_int, (c_int, POINTER(RobotStats))),
    # waiting for the link
    ("getLinkEventFd", c_int, ()),
    ("waitForExchange", c_ulonglong, (c_ulonglong, c_uint)),
    # addresses
    ("setRobotAddress", None, (c_int, c_int)),
    ("setRobotAddresses", None, (ADDRESSES, c_int)),
    ("getIdFromAddress", c_int, (c_int,)),
    ("getNumRobots", c_int, ()),
    # commands
    ("setLeftSpeed", None, (c_int, schar)),
    ("setRightSpeed", None, (c_int, schar)),
    ("setSpeeds", None, (c_int, schar, schar)),
    ("setRed", None, (c_int, c_ubyte)),
    ("setGreen", None, (c_int, c_ubyte)),
    ("setBlue", None, (c_int, c_ubyte)),
    ("setSmallLed", None, (c_int, c_int, c_int)),
    ("turnOnSmallLeds", None, (c_int,)),
    ("turnOffSmallLeds", None, (c_int,)),
    ("turnOnFrontIRs", None, (c_int,)),
    ("turnOffFrontIRs", None, (c_int,)),
    ("turnOnBackIR", None, (c_int,)),
    ("turnOffBackIR", None, (c_int,)),
    ("turnOnAllIRs", None, (c_int,)),
    ("turnOffAllIRs", None, (c_int,)),
    ("enableTVRemote", None, (c_int,)),
    ("disableTVRemote", None, (c_int,)),
    ("enableSleep", None, (c_int,)),
    ("disableSleep", None, (c_int,)),
    ("enableObstacleAvoidance", None, (c_int,)),
    ("disableObstacleAvoidance", None, (c_int,)),
    ("enableCliffAvoidance", None, (c_int,)),
    ("disableCliffAvoidance", None, (c_int,)),
    ("calibrateSensors", None, (c_int,)),
    ("startOdometryCalibration", None, (c_int,)),
    ("resetFlagTX", None, (c_int,)),
    ("setLeftSpeedForAll", None, (In(schar, PerRobot(1)),)),
    ("setRightSpeedForAll", None, (In(schar, PerRobot(1)),)),
    ("setRedForAll", None, (InOut(c_ubyte, PerRobot(1)),)),
    ("setGreenForAll", None, (InOut(c_ubyte, PerRobot(1)),)),
    ("setBlueForAll", None, (InOut(c_ubyte, PerRobot(1)),)),
    ("calibrateSensorsForAll", None, ()),
    # queries
    ("getProximity", c_int, (c_int, c_int)),
    ("getProximityAmbient", c_int, (c_int, c_int)),
    ("getGround", c_int, (c_int, c_int)),
    ("getGroundAmbient", c_int, (c_int, c_int)),
    ("getBatteryAdc", c_int, (c_int,)),
    ("getBatteryPercent", c_int, (c_int,)),
    ("getAccX", c_int, (c_int,)),
    ("getAccY", c_int, (c_int,)),
    ("getAccZ", c_int, (c_int,)),
    ("getVerticalAngle", c_int, (c_int,)),
    ("getSelector", c_int, (c_int,)),
    ("getTVRemoteCommand", c_int, (c_int,)),
    ("getOdomTheta", c_int, (c_int,)),
    ("getOdomXpos", c_int, (c_int,)),
    ("getOdomYpos", c_int, (c_int,)),
    ("getLeftMotSteps", c_int, (c_int,)),
    ("getRightMotSteps", c_int, (c_int,)),
    ("getFlagRX", c_int, (c_int,)),
    ("getFlagTX", c_int, (c_int, c_int)),
    ("robotIsCharging", c_int, (c_int,)),
    ("buttonIsPressed", c_int, (c_int,)),
    ("robotIsCharged", c_int, (c_int,)),
    ("getAllProximity", None, (c_int, Out(c_int, 8))),
    ("getAllProximityAmbient", None, (c_int, Out(c_int, 8))),
    ("getAllGround", None, (c_int, Out(c_int, 4))),
    ("getAllGroundAmbient", None, (c_int, Out(c_int, 4))),
    ("getAllProximityFromAll", None, (Out(c_int, PerRobot(8)),)),
    ("getAllProximityAmbientFromAll", None, (Out(c_int, PerRobot(8)),)),
    ("getAllGroundFromAll", None, (Out(c_int, PerRobot(4)),)),
    ("getAllGroundAmbientFromAll", None, (Out(c_int, PerRobot(4)),)),
    ("computeVerticalAngle", c_int, (c_int, c_int)),
    # complete commands and delivery
    ("resetMessageIsSentFlag", None, (c_int,)),
    ("messageIsSent", schar, (c_int,)),
    ("setCompletePacket", None,
     (c_int, c_ubyte, c_ubyte, c_ubyte, FLAGS, schar, schar, c_ubyte)),
    ("setCompletePacketForAll", None,
     (In(c_int, PerRobot(1)), In(c_ubyte, PerRobot(1)), In(c_ubyte, PerRobot(1)),
      In(c_ubyte, PerRobot(1)), In(c_ubyte, PerRobot(2)), In(schar, PerRobot(1)),
      In(schar, PerRobot(1)), In(c_ubyte, PerRobot(1)))),
    ("getRobotCommand", c_int, (c_int, POINTER(RobotCommand))),
    ("waitForUpdate", c_int, (c_int, c_uint)),
    ("sendMessageToRobot", c_int,
     (c_int, c_ubyte, c_ubyte, c_ubyte, FLAGS, schar, schar, c_ubyte, c_uint)),
    # four-robot family
    ("openRobotComm", None, ()),
    ("closeRobotComm", None, ()),
    ("setLeftSpeed4", None, (In(schar, 4),)),
    ("setRightSpeed4", None, (In(schar, 4),)),
    ("setRed4", None, (InOut(c_ubyte, 4),)),
    ("setGreen4", None, (InOut(c_ubyte, 4),)),
    ("setBlue4", None, (InOut(c_ubyte, 4),)),
    ("calibrateSensors4", None, ()),
    ("getAllProximity4", None, (Out(c_int, 32),)),
    ("getAllProximityAmbient4", None, (Out(c_int, 32),)),
    ("getAllGround4", None, (Out(c_int, 16),)),
    ("getAllGroundAmbient4", None, (Out(c_int, 16),)),
    ("resetTxFlag", None, (c_int,)),
)

