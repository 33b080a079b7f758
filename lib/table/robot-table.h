// The robot table: what the library holds for each of its robots, as
// parallel arrays indexed by robot index, shared without a lock between the
// caller's threads and the communication thread.
//
// Who writes and who reads, group by group:
// - who holds each entry (robotIdentity) and how many are in use
//   (currNumRobots): address-index.cpp only, under its writers' mutex; any
//   thread reads;
// - the command words: the callers' setters (by robot, or by entry for the
//   list's own forms), and the communication thread's calibration counting
//   and command deadline (command-timeout.h), each a compare-and-swap that
//   keeps what the other thread wrote; the exchange reads;
// - the reply values: the exchange writes, the getters read;
// - batteryPercent: getBatteryAdc() on whichever caller thread;
// - currPacketId: the communication thread writes, the delivery waits read.
// What else both threads share lives with its own owner: the delivery state
// (delivery-state.h), the link statistics (link-stats.h), the packets
// (exchange.h), the pause (pause.h), the link's life (link-state.h).
//
// Each field is a lock-free std::atomic of its width, zero at load (static
// storage, constant-initialised) and never cleared as a whole.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "quibolink.h"

inline constexpr int kMaxRobots = QUIBO_MAX_ROBOTS;
// One exchange serves a group of this many robots.
inline constexpr int kRobotsPerGroup = 4;
inline constexpr int kMaxGroups = kMaxRobots / kRobotsPerGroup;
inline constexpr int kProximitySensors = QUIBO_PROXIMITY_SENSORS;
inline constexpr int kGroundSensors = QUIBO_GROUND_SENSORS;

static_assert(std::atomic<int8_t>::is_always_lock_free);
static_assert(std::atomic<uint8_t>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<double>::is_always_lock_free);

// Who holds entry i, as one word: the address in the low 32 bits and, in the
// high 32, the entry's generation, which every change of the address and
// every leaving of the robots in use counts up. Written only by
// address-index.cpp (its writers serialise on a mutex), read by all.
extern std::atomic<uint64_t> robotIdentity[kMaxRobots];

inline int32_t addressOf(uint64_t identity) { return static_cast<int32_t>(identity); }
inline uint32_t generationOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
inline uint64_t identityOf(int32_t address, uint32_t generation) {
  return (uint64_t{generation} << 32) | static_cast<uint32_t>(address);
}

// A robot found by its address: its entry (-1: not among the robots in use)
// and who held the entry then.
struct FoundRobot {
  int index;
  uint64_t identity;
};

// Command state: three words per entry, each with four command bytes below
// and above them the generation of the robot they are for (the address
// change re-tags all three before it publishes the new identity). A caller
// that found its robot writes only while the word still carries the
// generation it found (updateForRobot): a write for a robot that has just
// left the entry never lands on the one that came in. Written by the
// caller's thread, read by the exchange; the exchange also counts and ends
// calibration requests in txControl, and the command deadline stops the
// wheels in driveWord.
extern std::atomic<uint64_t> driveWord[kMaxRobots];   // speeds, sleep form
extern std::atomic<uint64_t> lightsWord[kMaxRobots];  // RGB LED, small LEDs
// Both flags bytes and both calibration counters share one word, so that
// ending a calibration request can test the counter and clear the bit in one
// compare-and-swap (see endCalibrationRequests). The caller writes the flags
// and resets the counters; the exchange counts and clears the request bits.
extern std::atomic<uint64_t> txControl[kMaxRobots];

// The command bytes' places in their words.
inline constexpr int kLeftSpeedByte = 0;
inline constexpr int kRightSpeedByte = 1;
inline constexpr int kSleepEnabledByte = 2;  // 1 after enableSleep: the sleeping form goes out
inline constexpr int kRedByte = 0;
inline constexpr int kGreenByte = 1;
inline constexpr int kBlueByte = 2;
inline constexpr int kSmallLedsByte = 3;
inline constexpr int kFirstFlagsByte = 0;
inline constexpr int kSecondFlagsByte = 1;
inline constexpr int kCalibrationSentByte = 2;
inline constexpr int kCalibrateOdomSentByte = 3;

inline uint8_t byteOf(uint64_t word, int byte) { return static_cast<uint8_t>(word >> (8 * byte)); }
inline uint64_t withByte(uint64_t word, int byte, uint8_t value) {
  const int shift = 8 * byte;
  return (word & ~(uint64_t{0xFF} << shift)) | (uint64_t{value} << shift);
}

// Both wheels' speeds in a drive word: one store carries the pair, so that
// no packet goes out with one new speed and one old.
inline uint64_t withSpeeds(uint64_t word, int8_t left, int8_t right) {
  return withByte(withByte(word, kLeftSpeedByte, static_cast<uint8_t>(left)), kRightSpeedByte,
                  static_cast<uint8_t>(right));
}

// Set by every change of entry i's command that a caller makes (through
// the steps below), taken (and cleared) by the exchange as it serves the
// robot: the command deadline's "touched" (command-timeout.h).
extern std::atomic<uint8_t> commandTouched[kMaxRobots];

using CommandWords = std::atomic<uint64_t>[kMaxRobots];

// Caller side, for a robot found by its address: word i of words becomes
// f(word) (f changes command bytes only) while it carries the generation
// found; once it carries another, nothing is written and the result is
// false. A compare-and-swap, so it never undoes a write of another thread
// either.
template <class F>
bool updateForRobot(CommandWords &words, int i, uint64_t identity, F f) {
  std::atomic<uint64_t> &word = words[i];
  uint64_t old = word.load(std::memory_order_relaxed);
  do {
    if (generationOf(old) != generationOf(identity)) return false;
  } while (!word.compare_exchange_weak(old, f(old), std::memory_order_relaxed));
  commandTouched[i].store(1, std::memory_order_relaxed);
  return true;
}

// The same for whoever holds the entry (the caller's forms by index: ForAll,
// the four-robot family, the list's own complete commands): f(word) keeps
// the generation it finds.
template <class F>
void updateEntry(CommandWords &words, int i, F f) {
  std::atomic<uint64_t> &word = words[i];
  uint64_t old = word.load(std::memory_order_relaxed);
  while (!word.compare_exchange_weak(old, f(old), std::memory_order_relaxed)) {
  }
  commandTouched[i].store(1, std::memory_order_relaxed);
}

// One command byte, by robot or by entry.
inline bool storeByteForRobot(CommandWords &words, int i, uint64_t identity, int byte,
                              uint8_t value) {
  return updateForRobot(words, i, identity, [=](uint64_t w) { return withByte(w, byte, value); });
}
inline void storeByteAt(CommandWords &words, int i, int byte, uint8_t value) {
  updateEntry(words, i, [=](uint64_t w) { return withByte(w, byte, value); });
}
inline uint8_t loadByte(const CommandWords &words, int i, int byte) {
  return byteOf(words[i].load(std::memory_order_relaxed), byte);
}

// Reply state. Written by the exchange only, read by the getters.
extern std::atomic<uint8_t> flagsRX[kMaxRobots];
extern std::atomic<int32_t> proxValue[kMaxRobots * kProximitySensors];
extern std::atomic<int32_t> proxAmbientValue[kMaxRobots * kProximitySensors];
extern std::atomic<int32_t> groundValue[kMaxRobots * kGroundSensors];
extern std::atomic<int32_t> groundAmbientValue[kMaxRobots * kGroundSensors];
extern std::atomic<int32_t> accX[kMaxRobots];
extern std::atomic<int32_t> accY[kMaxRobots];
extern std::atomic<int32_t> accZ[kMaxRobots];
extern std::atomic<uint32_t> batteryAdc[kMaxRobots];
extern std::atomic<uint8_t> selector[kMaxRobots];
extern std::atomic<uint8_t> tvRemote[kMaxRobots];
extern std::atomic<int32_t> robTheta[kMaxRobots];
extern std::atomic<int32_t> robXPos[kMaxRobots];
extern std::atomic<int32_t> robYPos[kMaxRobots];
extern std::atomic<int32_t> leftMotSteps[kMaxRobots];
extern std::atomic<int32_t> rightMotSteps[kMaxRobots];

// Written by getBatteryAdc() on whichever caller thread calls it, read by
// getBatteryPercent(): one whole store each, the last call's value stands.
extern std::atomic<int32_t> batteryPercent[kMaxRobots];

// How many entries are the robots in use (address-index.cpp writes, with
// release; all read with acquire, through robotsInUse()).
extern std::atomic<uint32_t> currNumRobots;
// The group the next exchange serves (the communication thread writes; the
// delivery waits read it to time their sleeps).
extern std::atomic<int32_t> currPacketId;

// How many values each robot has in a per-robot array of this many elements
// (8 proximity sensors...).
constexpr int valuesPerRobot(size_t arrayLength) {
  return static_cast<int>(arrayLength / kMaxRobots);
}

// Number of robots in use, never more than the table holds. Acquire pairs
// with the release in setRobotsInUse: the identities below the count are
// visible before the count is.
inline uint32_t robotsInUse() {
  const uint32_t n = currNumRobots.load(std::memory_order_acquire);
  return n < kMaxRobots ? n : kMaxRobots;
}

// --- The read-modify-write steps on the command words, in one place. ---

// txControl's caller-side changes, as pure changes of a word that the
// caller applies with updateForRobot or updateEntry (which: 0 first flags
// byte, 1 second).
inline uint8_t flagsOf(uint64_t txControlWord, int which) {
  return byteOf(txControlWord, which == 0 ? kFirstFlagsByte : kSecondFlagsByte);
}
// Bits set / cleared: the compare-and-swap keeps every other bit and the
// counters as the other thread leaves them.
uint64_t withFlagBits(uint64_t txControlWord, int which, uint8_t mask);
uint64_t withoutFlagBits(uint64_t txControlWord, int which, uint8_t mask);
// Whole flags bytes replaced, the counters kept: a calibration bit stored so
// goes on from the counter where it stands.
uint64_t withFirstFlags(uint64_t txControlWord, uint8_t value);
uint64_t withBothFlags(uint64_t txControlWord, uint8_t first, uint8_t second);
// A calibration request: counter to 0 and request bit set, in one step, so no
// exchange can see the new bit with the old counter.
uint64_t withSensorCalibrationRequest(uint64_t txControlWord);
uint64_t withOdometryCalibrationRequest(uint64_t txControlWord);

// Exchange side, after a packet went out: each counter whose request bit the
// packet carried goes +1 modulo 256, in its own byte, but only if it still
// holds what the packet was built with (seenAtBuild): a request made after the
// build did not go out in this packet, and its 0 must stand.
void countCalibrationPackets(int i, uint64_t seenAtBuild, bool sensorBitSent, bool odometryBitSent);
inline bool carriesSensorCalibration(uint64_t txControlWord) {
  return (byteOf(txControlWord, kFirstFlagsByte) & QUIBO_FLAG1_CALIBRATE_SENSORS) != 0;
}
inline bool carriesOdometryCalibration(uint64_t txControlWord) {
  return (byteOf(txControlWord, kSecondFlagsByte) & QUIBO_FLAG2_CALIBRATE_ODOMETRY) != 0;
}
// Exchange side: clears each request bit that the packet carried and whose
// counter is above 2. The test and the clear are one compare-and-swap, so a
// request made meanwhile (counter back to 0) is never dropped.
void endCalibrationRequests(int i, bool sensorBitSent, bool odometryBitSent);
