// The robot table's storage, the address lookup and the read-modify-write
// steps that both threads use on the shared bytes.
#include "robot-table.h"

#include <algorithm>
#include <utility>

#include "address-index.h"
#include "clock.h"
#include "link-stats.h"
#include "quibolink.h"

std::atomic<uint64_t> robotIdentity[kMaxRobots];
std::atomic<uint64_t> driveWord[kMaxRobots];
std::atomic<uint64_t> lightsWord[kMaxRobots];
std::atomic<uint64_t> txControl[kMaxRobots];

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

extern "C" {

int getIdFromAddress(int robotAddr) { return findRobot(robotAddr).index; }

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

constexpr uint8_t kSensorCalibrationBit = QUIBO_FLAG1_CALIBRATE_SENSORS;
constexpr uint8_t kOdometryCalibrationBit = QUIBO_FLAG2_CALIBRATE_ODOMETRY;

constexpr int flagsByte(int which) { return which == 0 ? kFirstFlagsByte : kSecondFlagsByte; }

constexpr uint64_t sensorCalibrationBit = uint64_t{kSensorCalibrationBit} << (8 * kFirstFlagsByte);
constexpr uint64_t odometryCalibrationBit = uint64_t{kOdometryCalibrationBit}
                                            << (8 * kSecondFlagsByte);

}  // namespace

uint8_t flagsOf(uint64_t w, int which) { return byteOf(w, flagsByte(which)); }

uint64_t withFlagBits(uint64_t w, int which, uint8_t mask) {
  return w | (uint64_t{mask} << (8 * flagsByte(which)));
}

uint64_t withoutFlagBits(uint64_t w, int which, uint8_t mask) {
  return w & ~(uint64_t{mask} << (8 * flagsByte(which)));
}

uint64_t withFirstFlags(uint64_t w, uint8_t value) { return withByte(w, kFirstFlagsByte, value); }

uint64_t withBothFlags(uint64_t w, uint8_t first, uint8_t second) {
  return withByte(withByte(w, kFirstFlagsByte, first), kSecondFlagsByte, second);
}

uint64_t withSensorCalibrationRequest(uint64_t w) {
  return withByte(w, kCalibrationSentByte, 0) | sensorCalibrationBit;
}

uint64_t withOdometryCalibrationRequest(uint64_t w) {
  return withByte(w, kCalibrateOdomSentByte, 0) | odometryCalibrationBit;
}

bool carriesSensorCalibration(uint64_t w) { return (w & sensorCalibrationBit) != 0; }
bool carriesOdometryCalibration(uint64_t w) { return (w & odometryCalibrationBit) != 0; }

void countCalibrationPackets(int i, uint64_t seenAtBuild, bool sensorBitSent,
                             bool odometryBitSent) {
  // A packet without a request bit counts against no request: nothing to swap.
  if (!sensorBitSent && !odometryBitSent) return;
  updateEntry(txControl[i], [=](uint64_t w) {
    const std::pair<int, bool> counters[] = {{kCalibrationSentByte, sensorBitSent},
                                             {kCalibrateOdomSentByte, odometryBitSent}};
    for (auto [byte, sent] : counters) {
      const uint8_t count = byteOf(w, byte);
      if (sent && count == byteOf(seenAtBuild, byte)) {
        w = withByte(w, byte, static_cast<uint8_t>(count + 1));
      }
    }
    return w;
  });
}

void endCalibrationRequests(int i, bool sensorBitSent, bool odometryBitSent) {
  if (!sensorBitSent && !odometryBitSent) return;
  updateEntry(txControl[i], [=](uint64_t w) {
    if (sensorBitSent && byteOf(w, kCalibrationSentByte) > 2) w &= ~sensorCalibrationBit;
    if (odometryBitSent && byteOf(w, kCalibrateOdomSentByte) > 2) w &= ~odometryCalibrationBit;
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

int deliveryOf(int i, uint64_t identity) {
  const uint32_t word = lastMessageSentFlag[i].load();
  // Acquire: an identity or count seen here was stored after the reset that
  // its change began with, so the second load of the word below sees that
  // reset if this load did not.
  if (robotIdentity[i].load(std::memory_order_acquire) != identity ||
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
