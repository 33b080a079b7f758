// Getters: the latest values decoded from the robots' replies. They never
// block and never talk to a robot.
#include <cmath>

#include "address-index.h"
#include "array-forms.h"
#include "quibolink.h"
#include "robot-table.h"

namespace {

// A signed reading such as an accelerometer axis can be -1 in its own right, so for those getters
// the result alone does not prove that the address is absent.
constexpr int kAbsent = -1;
constexpr uint8_t kCharging = QUIBO_STATUS_CHARGING;
constexpr uint8_t kButtonPressed = QUIBO_STATUS_BUTTON;
constexpr uint8_t kCharged = QUIBO_STATUS_CHARGED;
constexpr uint32_t kBatteryFull = 934;
constexpr uint32_t kBatteryEmpty = 780;

// A template because the table's arrays differ in element type; each value is widened to int.
// Relaxed loads keep a single value whole but set no order between fields, so two getters called
// in a row may show different reports.
template <class A>
int valueOf(int robotAddr, const A *field) {
  const int id = findRobot(robotAddr).index;
  if (id < 0) return kAbsent;
  return static_cast<int>(field[id].load(std::memory_order_relaxed));
}

// Sensor numbers outside the robot's own values answer -1 and read nothing.
template <size_t N>
int sensorOf(int robotAddr, const std::atomic<int32_t> (&field)[N], int sensor) {
  // The count per robot comes from the array's own length, so the same code serves the proximity
  // and the ground arrays.
  constexpr int perRobot = valuesPerRobot(N);
  const int id = findRobot(robotAddr).index;
  // The upper bound matters inside the array too: with 8 values per robot, sensor 8 of entry 3
  // would be element 32, which is sensor 0 of entry 4.
  if (id < 0 || sensor < 0 || sensor >= perRobot) return kAbsent;
  return field[id * perRobot + sensor].load(std::memory_order_relaxed);
}

// Looks the robot up once, so the whole block comes from one entry, but loads value by value: a
// report decoded meanwhile may show in part of it. dst needs room for perRobot ints.
template <size_t N>
void blockOf(int robotAddr, const std::atomic<int32_t> (&field)[N], int *dst) {
  constexpr int perRobot = valuesPerRobot(N);
  if (!dst) return;
  const int id = findRobot(robotAddr).index;
  if (id < 0) return;
  for (int j = 0; j < perRobot; ++j)
    dst[j] = field[id * perRobot + j].load(std::memory_order_relaxed);
}

int statusBit(int robotAddr, uint8_t mask) {
  const int id = findRobot(robotAddr).index;
  // Not kAbsent: a caller testing the result as a condition would take -1 for yes.
  if (id < 0) return 0;
  return (flagsRX[id].load(std::memory_order_relaxed) & mask) ? 1 : 0;
}

int batteryLevel(uint32_t adc) {
  if (adc >= kBatteryFull) return 100;
  // Must come before the subtraction, which is unsigned and would wrap to a huge value for a
  // reading below empty.
  if (adc <= kBatteryEmpty) return 0;
  const float q =
      static_cast<float>(adc - kBatteryEmpty) / static_cast<float>(kBatteryFull - kBatteryEmpty);
  // Truncates: 857 gives 77/154, so 50, and 933 gives 99; 100 is left to readings at or above
  // full.
  return static_cast<int>(q * 100);
}

}  // namespace

extern "C" {

int getProximity(int robotAddr, int sensor) { return sensorOf(robotAddr, proxValue, sensor); }
int getProximityAmbient(int robotAddr, int sensor) {
  return sensorOf(robotAddr, proxAmbientValue, sensor);
}
int getGround(int robotAddr, int sensor) { return sensorOf(robotAddr, groundValue, sensor); }
int getGroundAmbient(int robotAddr, int sensor) {
  return sensorOf(robotAddr, groundAmbientValue, sensor);
}

int getBatteryAdc(int robotAddr) {
  const int id = findRobot(robotAddr).index;
  if (id < 0) return kAbsent;
  const uint32_t adc = batteryAdc[id].load(std::memory_order_relaxed);
  // This getter also writes: getBatteryPercent only reads what is stored here, so call this one
  // first for a current level.
  batteryPercent[id].store(batteryLevel(adc), std::memory_order_relaxed);
  return static_cast<int>(adc);
}

int getBatteryPercent(int robotAddr) { return valueOf(robotAddr, batteryPercent); }
int getAccX(int robotAddr) { return valueOf(robotAddr, accX); }
int getAccY(int robotAddr) { return valueOf(robotAddr, accY); }
int getAccZ(int robotAddr) { return valueOf(robotAddr, accZ); }

int getVerticalAngle(int robotAddr) {
  const int id = findRobot(robotAddr).index;
  if (id < 0) return kAbsent;
  return computeVerticalAngle(accX[id].load(std::memory_order_relaxed),
                              accY[id].load(std::memory_order_relaxed));
}

int getSelector(int robotAddr) { return valueOf(robotAddr, selector); }
int getTVRemoteCommand(int robotAddr) { return valueOf(robotAddr, tvRemote); }
int getOdomTheta(int robotAddr) { return valueOf(robotAddr, robTheta); }
int getOdomXpos(int robotAddr) { return valueOf(robotAddr, robXPos); }
int getOdomYpos(int robotAddr) { return valueOf(robotAddr, robYPos); }
int getLeftMotSteps(int robotAddr) { return valueOf(robotAddr, leftMotSteps); }
int getRightMotSteps(int robotAddr) { return valueOf(robotAddr, rightMotSteps); }
int getFlagRX(int robotAddr) { return valueOf(robotAddr, flagsRX); }

int getFlagTX(int robotAddr, int which) {
  const int id = findRobot(robotAddr).index;
  if (id < 0 || which < 0 || which > 1) return kAbsent;
  // Both flags bytes share one word, and which picks the byte out of it.
  return flagsOf(txControl[id].load(std::memory_order_relaxed), which);
}

int robotIsCharging(int robotAddr) { return statusBit(robotAddr, kCharging); }
int buttonIsPressed(int robotAddr) { return statusBit(robotAddr, kButtonPressed); }
int robotIsCharged(int robotAddr) { return statusBit(robotAddr, kCharged); }

void getAllProximity(int robotAddr, int *dst) { blockOf(robotAddr, proxValue, dst); }
void getAllProximityAmbient(int robotAddr, int *dst) { blockOf(robotAddr, proxAmbientValue, dst); }
void getAllGround(int robotAddr, int *dst) { blockOf(robotAddr, groundValue, dst); }
void getAllGroundAmbient(int robotAddr, int *dst) { blockOf(robotAddr, groundAmbientValue, dst); }

// robotsInUse is passed as a function, not as a count already read.
void getAllProximityFromAll(int *dst) { copyBlocksForAll(proxValue, dst, robotsInUse); }
void getAllProximityAmbientFromAll(int *dst) {
  copyBlocksForAll(proxAmbientValue, dst, robotsInUse);
}
void getAllGroundFromAll(int *dst) { copyBlocksForAll(groundValue, dst, robotsInUse); }
void getAllGroundAmbientFromAll(int *dst) {
  copyBlocksForAll(groundAmbientValue, dst, robotsInUse);
}

int computeVerticalAngle(int x, int y) {
  // x comes first, the reverse of the usual atan2 order, which puts 0 along +y and 90 along +x.
  const float a = atan2f(static_cast<float>(x), static_cast<float>(y));
  int angle = static_cast<int>(static_cast<double>(a) * 57.2957796);
  // (-64, 0) gives -90, so 270. The cast above cuts toward zero, so a tilt of -0.5 is already 0
  // here and 360 never comes out.
  if (angle < 0) angle += 360;
  return angle;
}

}  // extern "C"
