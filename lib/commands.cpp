// Setters: they only store the wanted state; the communication thread sends
// it on the next exchange of the robot's group.
#include "array-forms.h"
#include "quibolink.h"
#include "robot-table.h"

namespace {

// Masks within the first flags byte, the one passed as index 0 below. They can be joined with |,
// as the functions for all IRs do.
constexpr uint8_t kBackIR = QUIBO_FLAG1_BACK_IR;
constexpr uint8_t kFrontIRs = QUIBO_FLAG1_FRONT_IRS;
constexpr uint8_t kTVRemote = QUIBO_FLAG1_TV_REMOTE;
constexpr uint8_t kSleep = QUIBO_FLAG1_SLEEP;
constexpr uint8_t kObstacleAvoidance = QUIBO_FLAG1_OBSTACLE_AVOIDANCE;
constexpr uint8_t kCliffAvoidance = QUIBO_FLAG1_CLIFF_AVOIDANCE;
// Applies f to the robot index of robotAddr, if the robot is in use.
template <class F>
void forRobot(int robotAddr, F f) {
  // Looked up once per call. An address that no robot in use holds gives a negative id, and the
  // setter then returns without storing or reporting anything.
  const int id = getIdFromAddress(robotAddr);
  if (id >= 0) f(id);
}

// Takes a mask rather than a value, so that switching one feature leaves the byte's other bits to
// their own setters.
void setFirstFlags(int robotAddr, uint8_t mask) {
  forRobot(robotAddr, [mask](int id) { setFlagBits(id, 0, mask); });
}

void clearFirstFlags(int robotAddr, uint8_t mask) {
  forRobot(robotAddr, [mask](int id) { clearFlagBits(id, 0, mask); });
}

}  // namespace

extern "C" {

// Each setter stores its one field by itself: a packet built between this call and setRightSpeed
// can carry the new left speed with the old right one. setCompletePacket takes both in one call.
void setLeftSpeed(int robotAddr, signed char speed) {
  forRobot(robotAddr, [=](int id) { leftSpeed[id].store(speed, std::memory_order_relaxed); });
}

void setRightSpeed(int robotAddr, signed char speed) {
  forRobot(robotAddr, [=](int id) { rightSpeed[id].store(speed, std::memory_order_relaxed); });
}

// Levels above 100 are stored as 100: 250 becomes 100, 40 stays 40.
void setRed(int robotAddr, unsigned char value) {
  forRobot(robotAddr, [=](int id) { redLed[id].store(ledLevel(value), std::memory_order_relaxed); });
}

void setGreen(int robotAddr, unsigned char value) {
  forRobot(robotAddr,
           [=](int id) { greenLed[id].store(ledLevel(value), std::memory_order_relaxed); });
}

void setBlue(int robotAddr, unsigned char value) {
  forRobot(robotAddr,
           [=](int id) { blueLed[id].store(ledLevel(value), std::memory_order_relaxed); });
}

void setSmallLed(int robotAddr, int led, int state) {
  if (led < 0 || led > 7) return;  // only eight LEDs; larger shifts would be undefined
  // LED 3 gives mask 0x08, and its complement, cut back to eight bits, 0xF7. The atomic or/and
  // changes that bit alone, so callers switching different LEDs of one robot at the same time do
  // not undo each other.
  const uint8_t mask = static_cast<uint8_t>(1u << led);
  forRobot(robotAddr, [=](int id) {
    if (state) smallLeds[id].fetch_or(mask);
    else smallLeds[id].fetch_and(static_cast<uint8_t>(~mask));
  });
}

// A plain store is enough here, as all eight bits are replaced whatever they were.
void turnOnSmallLeds(int robotAddr) {
  forRobot(robotAddr,
           [](int id) { smallLeds[id].store(QUIBO_SMALL_LEDS_ALL, std::memory_order_relaxed); });
}

void turnOffSmallLeds(int robotAddr) {
  forRobot(robotAddr, [](int id) { smallLeds[id].store(0x00, std::memory_order_relaxed); });
}

void turnOnFrontIRs(int robotAddr) { setFirstFlags(robotAddr, kFrontIRs); }
void turnOffFrontIRs(int robotAddr) { clearFirstFlags(robotAddr, kFrontIRs); }
void turnOnBackIR(int robotAddr) { setFirstFlags(robotAddr, kBackIR); }
void turnOffBackIR(int robotAddr) { clearFirstFlags(robotAddr, kBackIR); }
// Both masks go in one call, so the address is looked up once for the pair.
void turnOnAllIRs(int robotAddr) { setFirstFlags(robotAddr, kBackIR | kFrontIRs); }
void turnOffAllIRs(int robotAddr) { clearFirstFlags(robotAddr, kBackIR | kFrontIRs); }
void enableTVRemote(int robotAddr) { setFirstFlags(robotAddr, kTVRemote); }
void disableTVRemote(int robotAddr) { clearFirstFlags(robotAddr, kTVRemote); }
void enableObstacleAvoidance(int robotAddr) { setFirstFlags(robotAddr, kObstacleAvoidance); }
void disableObstacleAvoidance(int robotAddr) { clearFirstFlags(robotAddr, kObstacleAvoidance); }
void enableCliffAvoidance(int robotAddr) { setFirstFlags(robotAddr, kCliffAvoidance); }
void disableCliffAvoidance(int robotAddr) { clearFirstFlags(robotAddr, kCliffAvoidance); }

// Unlike the other switches this one bypasses setFirstFlags, and it also records the state in
// sleepEnabledFlag, which disableSleep sets back to 0.
void enableSleep(int robotAddr) {
  forRobot(robotAddr, [](int id) {
    storeFirstFlags(id, kSleep);
    sleepEnabledFlag[id].store(1, std::memory_order_relaxed);
  });
}

void disableSleep(int robotAddr) {
  forRobot(robotAddr, [](int id) {
    clearFlagBits(id, 0, kSleep);
    sleepEnabledFlag[id].store(0, std::memory_order_relaxed);
  });
}

void calibrateSensors(int robotAddr) { forRobot(robotAddr, requestSensorCalibration); }

void startOdometryCalibration(int robotAddr) { forRobot(robotAddr, requestOdometryCalibration); }

// Zeroes both flags bytes in one call, so the IR, remote, sleep and avoidance bits all drop
// together.
void resetFlagTX(int robotAddr) {
  forRobot(robotAddr, [](int id) { storeBothFlags(id, 0, 0); });
}

// Element i goes to table entry i, not to an address, so the array needs one element for each
// robot in use.
void setLeftSpeedForAll(const signed char *speed) { storeForAll(leftSpeed, speed, robotsInUse); }
void setRightSpeedForAll(const signed char *speed) { storeForAll(rightSpeed, speed, robotsInUse); }
// Not const because levels above 100 are lowered in the caller's own array: {250, 40} comes back
// as {100, 40}.
void setRedForAll(unsigned char *value) { storeLedsForAll(redLed, value, robotsInUse); }
void setGreenForAll(unsigned char *value) { storeLedsForAll(greenLed, value, robotsInUse); }
void setBlueForAll(unsigned char *value) { storeLedsForAll(blueLed, value, robotsInUse); }
void calibrateSensorsForAll() { calibrateForAll(robotsInUse); }

}  // extern "C"
