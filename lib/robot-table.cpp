// The robot table's storage, the address lookup and the read-modify-write
// steps that both threads use on the shared bytes.
#include "robot-table.h"

#include <algorithm>
#include <utility>

#include "address-index.h"
#include "clock.h"
#include "link-stats.h"
#include "quibolink.h"

std::atomic<int32_t> robotAddress[kMaxRobots];
std::atomic<int8_t> leftSpeed[kMaxRobots];
std::atomic<int8_t> rightSpeed[kMaxRobots];
std::atomic<uint8_t> redLed[kMaxRobots];
std::atomic<uint8_t> greenLed[kMaxRobots];
std::atomic<uint8_t> blueLed[kMaxRobots];
std::atomic<uint8_t> smallLeds[kMaxRobots];
std::atomic<uint8_t> sleepEnabledFlag[kMaxRobots];
std::atomic<uint32_t> txControl[kMaxRobots];

std::atomic<uint8_t> flagsRX[kMaxRobots];
std::atomic<int32_t> proxValue[kMaxRobots * kProximitySensors];
std::atomic<int32_t> proxAmbientValue[kMaxRobots * kProximitySensors];
std::atomic<int32_t> groundValue[kMaxRobots * kGroundSensors];
std::atomic<int32_t> groundAmbientValue[kMaxRobots * kGroundSensors];
std::atomic<int32_t> accX[kMaxRobots];
std::atomic<int32_t> accY[kMaxRobots];
std::atomic<int32_t> accZ[kMaxRobots];
std::atomic<uint32_t> batteryAdc[kMaxRobots];
std::atomic<uint8_t> selector[kMaxRobots];
std::atomic<uint8_t> tvRemote[kMaxRobots];
std::atomic<int32_t> robTheta[kMaxRobots];
std::atomic<int32_t> robXPos[kMaxRobots];
std::atomic<int32_t> robYPos[kMaxRobots];
std::atomic<int32_t> leftMotSteps[kMaxRobots];
std::atomic<int32_t> rightMotSteps[kMaxRobots];

std::atomic<int32_t> batteryPercent[kMaxRobots];
std::atomic<uint32_t> lastMessageSentFlag[kMaxRobots];
WakeWord deliveryChanges;
std::atomic<double> numOfErrors[kMaxRobots];
std::atomic<double> errorPercentage[kMaxRobots];

namespace {
// Communication thread only: the address each entry had when it was last
// served while in use.
int32_t countedAddress[kMaxRobots];
bool counted[kMaxRobots];
}  // namespace

void startCleanIfJoined(int i, int32_t address) {
  if (counted[i] && countedAddress[i] == address) return;
  counted[i] = true;
  countedAddress[i] = address;
  numOfErrors[i].store(0.0, std::memory_order_relaxed);
  errorPercentage[i].store(0.0, std::memory_order_relaxed);
  clearRobotStats(i);
}

void markNotInUse(int i) { counted[i] = false; }

std::atomic<uint32_t> currNumRobots;
std::atomic<int32_t> currPacketId;
std::atomic<double> numOfPackets;
unsigned char TX_buffer[kPacketBytes];
unsigned char RX_buffer[kPacketBytes];

uint32_t robotsInUse() {
  // Acquire pairs with the release in setRobotAddresses: the addresses below
  // the count are visible before the count is.
  return std::min<uint32_t>(currNumRobots.load(std::memory_order_acquire), kMaxRobots);
}

extern "C" {

int getIdFromAddress(int robotAddr) { return findRobot(robotAddr); }

int getNumRobots() { return static_cast<int>(robotsInUse()); }

void setRobotAddress(int robotIndex, int robotAddr) {
  if (robotIndex < 0 || robotIndex >= kMaxRobots) return;
  storeAddress(robotIndex, robotAddr);
}

void setRobotAddresses(const int *robotAddr, int numRobots) {
  const int n = std::clamp(numRobots, 0, kMaxRobots);
  if (!robotAddr && n > 0) return;  // nothing to store: the list stays as it is
  storeAddresses(robotAddr, n);
  setRobotsInUse(n);
}

}  // extern "C"

namespace {

constexpr int kFirstFlagsShift = 0;
constexpr int kSecondFlagsShift = 8;
constexpr int kCalibrationSentShift = 16;
constexpr int kCalibrateOdomSentShift = 24;
constexpr uint8_t kSensorCalibrationBit = QUIBO_FLAG1_CALIBRATE_SENSORS;
constexpr uint8_t kOdometryCalibrationBit = QUIBO_FLAG2_CALIBRATE_ODOMETRY;

constexpr int flagsShift(int which) { return which == 0 ? kFirstFlagsShift : kSecondFlagsShift; }

constexpr uint32_t sensorCalibrationBit = uint32_t{kSensorCalibrationBit} << kFirstFlagsShift;
constexpr uint32_t odometryCalibrationBit = uint32_t{kOdometryCalibrationBit} << kSecondFlagsShift;

uint8_t byteOf(uint32_t word, int shift) { return static_cast<uint8_t>(word >> shift); }

uint32_t withByte(uint32_t word, int shift, uint8_t value) {
  return (word & ~(0xFFu << shift)) | (uint32_t{value} << shift);
}

// Applies f to the word until no other thread changed it in between.
template <class F>
void updateTxControl(int i, F f) {
  uint32_t old = txControl[i].load();
  while (!txControl[i].compare_exchange_weak(old, f(old))) {
  }
}

}  // namespace

uint8_t flagsTX(int i, int which) { return flagsOf(txControl[i].load(), which); }

uint8_t flagsOf(uint32_t txControlWord, int which) { return byteOf(txControlWord, flagsShift(which)); }

void setFlagBits(int i, int which, uint8_t mask) {
  txControl[i].fetch_or(uint32_t{mask} << flagsShift(which));
}

void clearFlagBits(int i, int which, uint8_t mask) {
  txControl[i].fetch_and(~(uint32_t{mask} << flagsShift(which)));
}

void storeFirstFlags(int i, uint8_t value) {
  updateTxControl(i, [&](uint32_t w) { return withByte(w, kFirstFlagsShift, value); });
}

void storeBothFlags(int i, uint8_t first, uint8_t second) {
  updateTxControl(i, [&](uint32_t w) {
    return withByte(withByte(w, kFirstFlagsShift, first), kSecondFlagsShift, second);
  });
}

uint8_t calibrationSent(int i) { return byteOf(txControl[i].load(), kCalibrationSentShift); }
uint8_t calibrateOdomSent(int i) { return byteOf(txControl[i].load(), kCalibrateOdomSentShift); }

void requestSensorCalibration(int i) {
  updateTxControl(i, [](uint32_t w) {
    return withByte(w, kCalibrationSentShift, 0) | sensorCalibrationBit;
  });
}

void requestOdometryCalibration(int i) {
  updateTxControl(i, [](uint32_t w) {
    return withByte(w, kCalibrateOdomSentShift, 0) | odometryCalibrationBit;
  });
}

bool carriesSensorCalibration(uint32_t w) { return (w & sensorCalibrationBit) != 0; }
bool carriesOdometryCalibration(uint32_t w) { return (w & odometryCalibrationBit) != 0; }

void countCalibrationPackets(int i, uint32_t seenAtBuild, bool sensorBitSent,
                             bool odometryBitSent) {
  // A packet without a request bit counts against no request: nothing to swap.
  if (!sensorBitSent && !odometryBitSent) return;
  updateTxControl(i, [=](uint32_t w) {
    const std::pair<int, bool> counters[] = {{kCalibrationSentShift, sensorBitSent},
                                             {kCalibrateOdomSentShift, odometryBitSent}};
    for (auto [shift, sent] : counters) {
      const uint8_t count = byteOf(w, shift);
      if (sent && count == byteOf(seenAtBuild, shift)) {
        w = withByte(w, shift, static_cast<uint8_t>(count + 1));
      }
    }
    return w;
  });
}

void endCalibrationRequests(int i, bool sensorBitSent, bool odometryBitSent) {
  if (!sensorBitSent && !odometryBitSent) return;
  updateTxControl(i, [=](uint32_t w) {
    if (sensorBitSent && byteOf(w, kCalibrationSentShift) > 2) w &= ~sensorCalibrationBit;
    if (odometryBitSent && byteOf(w, kCalibrateOdomSentShift) > 2) w &= ~odometryCalibrationBit;
    return w;
  });
}

constexpr uint32_t kDeliveryStateMask = 0xFF;
constexpr uint32_t kOneReset = 0x100;

uint8_t deliveryState(int i) {
  return static_cast<uint8_t>(lastMessageSentFlag[i].load() & kDeliveryStateMask);
}

void resetDelivery(int i) {
  deliveryResetUs[i].store(monotonicMicros(), std::memory_order_relaxed);
  // A new reset count with state 0: the exchange's swap from any older word fails.
  uint32_t old = lastMessageSentFlag[i].load();
  while (!lastMessageSentFlag[i].compare_exchange_weak(
      old, (old & ~kDeliveryStateMask) + kOneReset)) {
  }
  // A wait for the robot that was here ends now, not at its time-out.
  bumpWakeWord(deliveryChanges);
}

int deliveryOf(int i, int32_t address) {
  const uint32_t word = lastMessageSentFlag[i].load();
  // Acquire: an address or count seen here was stored after the reset that
  // its change began with, so the second load of the word below sees that
  // reset if this load did not.
  if (robotAddress[i].load(std::memory_order_acquire) != address ||
      static_cast<uint32_t>(i) >= robotsInUse()) {
    return -1;
  }
  if ((word & kDeliveryStateMask) != kDeliveryDelivered) return 0;
  return lastMessageSentFlag[i].load() == word ? 1 : 0;
}

void advanceDeliveryAtSend(int i, uint32_t seenAtBuild) {
  const uint32_t state = seenAtBuild & kDeliveryStateMask;
  if (state != kDeliveryReset && state != kDeliverySentOnce) return;
  // A failed swap means the caller reset the state after the build: keep the reset.
  lastMessageSentFlag[i].compare_exchange_strong(seenAtBuild, seenAtBuild + 1);
}

bool advanceDeliveryAtReport(int i) {
  uint32_t word = lastMessageSentFlag[i].load();
  if ((word & kDeliveryStateMask) != kDeliverySentTwice) return false;
  // The latency is in place before a caller can see the delivery; a reset
  // made meanwhile fails the swap and gets the old latency back.
  const uint64_t before = deliveryLatencyUs[i].load(std::memory_order_relaxed);
  deliveryLatencyUs[i].store(monotonicMicros() - deliveryResetUs[i].load(std::memory_order_relaxed),
                             std::memory_order_relaxed);
  if (lastMessageSentFlag[i].compare_exchange_strong(word, word + 1)) return true;
  deliveryLatencyUs[i].store(before, std::memory_order_relaxed);
  return false;
}
