// The robot table's storage and the read-modify-write steps on its command
// words.
#include "robot-table.h"

#include <utility>

// Address and generation of each entry in one word. The command words below carry the same
// generation in their upper 32 bits; renew() re-tags them before it publishes the identity, so a
// reader that acquires the new identity finds them already matching.
std::atomic<uint64_t> robotIdentity[kMaxRobots];
std::atomic<uint64_t> driveWord[kMaxRobots];
std::atomic<uint64_t> lightsWord[kMaxRobots];
std::atomic<uint64_t> txControl[kMaxRobots];
std::atomic<uint8_t> commandTouched[kMaxRobots];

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
std::atomic<uint32_t> currNumRobots;
std::atomic<int32_t> currPacketId;

namespace {

constexpr uint8_t kSensorCalibrationBit = QUIBO_FLAG1_CALIBRATE_SENSORS;
constexpr uint8_t kOdometryCalibrationBit = QUIBO_FLAG2_CALIBRATE_ODOMETRY;

// The exchange's own changes of a word: no caller touched the command.
template <class F>
void changeWord(std::atomic<uint64_t> &word, F f) {
  // A failed swap reloads `old`, so `f` runs again on the current word and must have no side
  // effects. Whatever another thread changed meanwhile, a new generation included, is carried into
  // the retry.
  uint64_t old = word.load(std::memory_order_relaxed);
  while (!word.compare_exchange_weak(old, f(old), std::memory_order_relaxed)) {
  }
}

constexpr int flagsByte(int which) { return which == 0 ? kFirstFlagsByte : kSecondFlagsByte; }

constexpr uint64_t sensorCalibrationBit = uint64_t{kSensorCalibrationBit} << (8 * kFirstFlagsByte);
constexpr uint64_t odometryCalibrationBit = uint64_t{kOdometryCalibrationBit}
                                            << (8 * kSecondFlagsByte);

}  // namespace

// Works on a copy of the word: nothing is stored until the caller swaps the result in. The bits
// outside the mask, counters and generation among them, come back unchanged.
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

// Zeroed counter and set bit leave in one value, so a single swap publishes both. Stored apart,
// the new bit could meet an old count of 3 and be cleared by endCalibrationRequests() at once.
uint64_t withSensorCalibrationRequest(uint64_t w) {
  return withByte(w, kCalibrationSentByte, 0) | sensorCalibrationBit;
}

uint64_t withOdometryCalibrationRequest(uint64_t w) {
  return withByte(w, kCalibrateOdomSentByte, 0) | odometryCalibrationBit;
}

void countCalibrationPackets(int i, uint64_t seenAtBuild, bool sensorBitSent,
                             bool odometryBitSent) {
  // A packet without a request bit counts against no request: nothing to swap.
  if (!sensorBitSent && !odometryBitSent) return;
  changeWord(txControl[i], [=](uint64_t w) {
    const std::pair<int, bool> counters[] = {{kCalibrationSentByte, sensorBitSent},
                                             {kCalibrateOdomSentByte, odometryBitSent}};
    for (auto [byte, sent] : counters) {
      const uint8_t count = byteOf(w, byte);
      // A packet built at count 2 finds 0 here if a new request came in between: the values
      // differ, and the 0 stands.
      if (sent && count == byteOf(seenAtBuild, byte)) {
        // The cast wraps 255 to 0 within the byte, so no carry reaches the neighbouring one.
        w = withByte(w, byte, static_cast<uint8_t>(count + 1));
      }
    }
    return w;
  });
}

void endCalibrationRequests(int i, bool sensorBitSent, bool odometryBitSent) {
  if (!sensorBitSent && !odometryBitSent) return;
  changeWord(txControl[i], [=](uint64_t w) {
    // Counts 1 and 2 leave the bit set, 3 clears it. A request that lands after this test makes
    // the swap fail, and the retry reads its 0 and keeps the bit.
    if (sensorBitSent && byteOf(w, kCalibrationSentByte) > 2) w &= ~sensorCalibrationBit;
    if (odometryBitSent && byteOf(w, kCalibrateOdomSentByte) > 2) w &= ~odometryCalibrationBit;
    return w;
  });
}
