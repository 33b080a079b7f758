// Setters: they only store the wanted state; the communication thread sends
// it on the next exchange of the robot's group.
#include "address-index.h"
#include "array-forms.h"
#include "quibolink.h"
#include "robot-table.h"

namespace {

// Turns each setting into a change of the 64-bit command words kept per robot: lights, flags with
// the calibration requests, and drive. A call for one robot looks its address up once and derives
// the new word from the present one, so that settings sharing the word survive. An address not in
// use is dropped silently, as the setters return nothing. The ForAll calls skip the lookup and go
// by place in the list.
constexpr uint8_t kBackIR = QUIBO_FLAG1_BACK_IR;
constexpr uint8_t kFrontIRs = QUIBO_FLAG1_FRONT_IRS;
constexpr uint8_t kTVRemote = QUIBO_FLAG1_TV_REMOTE;
constexpr uint8_t kSleep = QUIBO_FLAG1_SLEEP;
constexpr uint8_t kObstacleAvoidance = QUIBO_FLAG1_OBSTACLE_AVOIDANCE;
constexpr uint8_t kCliffAvoidance = QUIBO_FLAG1_CLIFF_AVOIDANCE;

// Applies f(word) to one command word of robotAddr, if the robot is in use,
// for as long as its entry holds that robot (see updateForRobot).
template <class F>
void updateRobot(int robotAddr, CommandWords &words, F f) {
  // Index and identity come from one lookup: the index picks the word, the identity lets the
  // update lapse if another robot takes the entry in between.
  const FoundRobot robot = findRobot(robotAddr);
  if (robot.index >= 0) updateForRobot(words, robot.index, robot.identity, f);
}

// The byte is merged inside the update, not into a copy read beforehand, so a concurrent change to
// a neighbouring byte is not overwritten with an old value.
void storeByte(int robotAddr, CommandWords &words, int byte, uint8_t value) {
  updateRobot(robotAddr, words, [=](uint64_t w) { return withByte(w, byte, value); });
}

// Sets the mask's bits in flag byte 0 and leaves its other bits alone; a mask of several bits
// takes effect in one update.
void setFirstFlags(int robotAddr, uint8_t mask) {
  updateRobot(robotAddr, txControl, [=](uint64_t w) { return withFlagBits(w, 0, mask); });
}

void clearFirstFlags(int robotAddr, uint8_t mask) {
  updateRobot(robotAddr, txControl, [=](uint64_t w) { return withoutFlagBits(w, 0, mask); });
}

}  // namespace

extern "C" {

// The cast keeps the bit pattern: -20 is stored as 236 and reads back as -20 through int8_t.
void setLeftSpeed(int robotAddr, signed char speed) {
  storeByte(robotAddr, driveWord, kLeftSpeedByte, static_cast<uint8_t>(speed));
}

void setRightSpeed(int robotAddr, signed char speed) {
  storeByte(robotAddr, driveWord, kRightSpeedByte, static_cast<uint8_t>(speed));
}

// Both wheels change in one update, so no packet can pair a new left speed with an old right one,
// as two separate calls would allow.
void setSpeeds(int robotAddr, signed char left, signed char right) {
  updateRobot(robotAddr, driveWord, [=](uint64_t w) { return withSpeeds(w, left, right); });
}

// Levels above 100 are cut to 100, so 130 is stored as 100.
void setRed(int robotAddr, unsigned char value) {
  storeByte(robotAddr, lightsWord, kRedByte, ledLevel(value));
}

void setGreen(int robotAddr, unsigned char value) {
  storeByte(robotAddr, lightsWord, kGreenByte, ledLevel(value));
}

void setBlue(int robotAddr, unsigned char value) {
  storeByte(robotAddr, lightsWord, kBlueByte, ledLevel(value));
}

void setSmallLed(int robotAddr, int led, int state) {
  if (led < 0 || led > 7) return;  // only eight LEDs; larger shifts would be undefined
  // LED 3 gives mask 0x08: with all eight lit, switching it off leaves 0xF7.
  const uint8_t mask = static_cast<uint8_t>(1u << led);
  updateRobot(robotAddr, lightsWord, [=](uint64_t w) {
    // Read from the word being updated, so that two threads switching different LEDs of one robot
    // both take effect.
    const uint8_t leds = byteOf(w, kSmallLedsByte);
    return withByte(w, kSmallLedsByte,
                    state ? static_cast<uint8_t>(leds | mask) : static_cast<uint8_t>(leds & ~mask));
  });
}

void turnOnSmallLeds(int robotAddr) {
  storeByte(robotAddr, lightsWord, kSmallLedsByte, QUIBO_SMALL_LEDS_ALL);
}

void turnOffSmallLeds(int robotAddr) { storeByte(robotAddr, lightsWord, kSmallLedsByte, 0x00); }

void turnOnFrontIRs(int robotAddr) { setFirstFlags(robotAddr, kFrontIRs); }
void turnOffFrontIRs(int robotAddr) { clearFirstFlags(robotAddr, kFrontIRs); }
void turnOnBackIR(int robotAddr) { setFirstFlags(robotAddr, kBackIR); }
void turnOffBackIR(int robotAddr) { clearFirstFlags(robotAddr, kBackIR); }
void turnOnAllIRs(int robotAddr) { setFirstFlags(robotAddr, kBackIR | kFrontIRs); }
void turnOffAllIRs(int robotAddr) { clearFirstFlags(robotAddr, kBackIR | kFrontIRs); }
void enableTVRemote(int robotAddr) { setFirstFlags(robotAddr, kTVRemote); }
void disableTVRemote(int robotAddr) { clearFirstFlags(robotAddr, kTVRemote); }
void enableObstacleAvoidance(int robotAddr) { setFirstFlags(robotAddr, kObstacleAvoidance); }
void disableObstacleAvoidance(int robotAddr) { clearFirstFlags(robotAddr, kObstacleAvoidance); }
void enableCliffAvoidance(int robotAddr) { setFirstFlags(robotAddr, kCliffAvoidance); }
void disableCliffAvoidance(int robotAddr) { clearFirstFlags(robotAddr, kCliffAvoidance); }

// Sleep lives in two words, a flag in txControl and a byte in driveWord, changed one after the
// other and not in one step. One lookup serves both, so the second cannot land on a different
// robot than the first.
void enableSleep(int robotAddr) {
  const FoundRobot robot = findRobot(robotAddr);
  if (robot.index < 0) return;
  updateForRobot(txControl, robot.index, robot.identity,
                 [](uint64_t w) { return withFirstFlags(w, kSleep); });
  storeByteForRobot(driveWord, robot.index, robot.identity, kSleepEnabledByte, 1);
}

void disableSleep(int robotAddr) {
  const FoundRobot robot = findRobot(robotAddr);
  if (robot.index < 0) return;
  updateForRobot(txControl, robot.index, robot.identity,
                 [](uint64_t w) { return withoutFlagBits(w, 0, kSleep); });
  storeByteForRobot(driveWord, robot.index, robot.identity, kSleepEnabledByte, 0);
}

void calibrateSensors(int robotAddr) {
  updateRobot(robotAddr, txControl, withSensorCalibrationRequest);
}

void startOdometryCalibration(int robotAddr) {
  updateRobot(robotAddr, txControl, withOdometryCalibrationRequest);
}

// Zeroes both flag bytes, and with them the IR, remote, avoidance and sleep bits; the sleep byte
// in driveWord stays as it was.
void resetFlagTX(int robotAddr) {
  updateRobot(robotAddr, txControl, [](uint64_t w) { return withBothFlags(w, 0, 0); });
}

// Element i goes to table entry i. The array must cover the largest count that may be set while
// the loop runs, as a count raised midway extends it.
void setLeftSpeedForAll(const signed char *speed) {
  storeForAll(driveWord, kLeftSpeedByte, speed, robotsInUse);
}
void setRightSpeedForAll(const signed char *speed) {
  storeForAll(driveWord, kRightSpeedByte, speed, robotsInUse);
}
// The array is not const because levels above 100 are lowered in the caller's own memory.
void setRedForAll(unsigned char *value) { storeLedsForAll(kRedByte, value, robotsInUse); }
void setGreenForAll(unsigned char *value) { storeLedsForAll(kGreenByte, value, robotsInUse); }
void setBlueForAll(unsigned char *value) { storeLedsForAll(kBlueByte, value, robotsInUse); }
void calibrateSensorsForAll() { calibrateForAll(robotsInUse); }

}  // extern "C"
