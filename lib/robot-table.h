// The robot table: everything the library knows about its robots, as
// parallel arrays indexed by robot index, shared without a lock between the
// caller's thread and the communication thread.
//
// Every field is a lock-free std::atomic of its width, zero at load (static
// storage, constant-initialised) and never cleared as a whole. Plain loads and
// stores suffice for single-writer fields; the few fields that both threads
// modify are changed only through the read-modify-write helpers below.
#pragma once

#include <atomic>
#include <cstdint>

#include "quibolink.h"

inline constexpr int kMaxRobots = QUIBO_MAX_ROBOTS;
inline constexpr int kRobotsPerGroup = 4;
inline constexpr int kMaxGroups = kMaxRobots / kRobotsPerGroup;
inline constexpr int kPacketBytes = 64;

static_assert(std::atomic<int8_t>::is_always_lock_free);
static_assert(std::atomic<uint8_t>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<double>::is_always_lock_free);

// Command state. Written by the caller's thread, read by the exchange.
extern std::atomic<int32_t> robotAddress[kMaxRobots];
extern std::atomic<int8_t> leftSpeed[kMaxRobots];
extern std::atomic<int8_t> rightSpeed[kMaxRobots];
extern std::atomic<uint8_t> redLed[kMaxRobots];
extern std::atomic<uint8_t> greenLed[kMaxRobots];
extern std::atomic<uint8_t> blueLed[kMaxRobots];
extern std::atomic<uint8_t> smallLeds[kMaxRobots];
extern std::atomic<uint8_t> sleepEnabledFlag[kMaxRobots];

// Both flags bytes and both calibration counters of robot i share one word,
// so that ending a calibration request can test the counter and clear the bit
// in one compare-and-swap (see endCalibrationRequests). Byte 0: first flags
// byte, byte 1: second flags byte, byte 2: calibrationSent, byte 3:
// calibrateOdomSent. Caller writes the flags and resets the counters; the
// exchange counts and clears the request bits.
extern std::atomic<uint32_t> txControl[kMaxRobots];

// Reply state. Written by the exchange only, read by the getters.
extern std::atomic<uint8_t> flagsRX[kMaxRobots];
extern std::atomic<int32_t> proxValue[kMaxRobots * 8];
extern std::atomic<int32_t> proxAmbientValue[kMaxRobots * 8];
extern std::atomic<int32_t> groundValue[kMaxRobots * 4];
extern std::atomic<int32_t> groundAmbientValue[kMaxRobots * 4];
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

// Derived values and link bookkeeping.
extern std::atomic<int32_t> batteryPercent[kMaxRobots];       // caller's thread only
extern std::atomic<uint8_t> lastMessageSentFlag[kMaxRobots];  // caller resets, exchange advances
extern std::atomic<double> numOfErrors[kMaxRobots];           // communication thread only
extern std::atomic<double> errorPercentage[kMaxRobots];       // thread writes, caller reads

// Link-wide variables.
extern std::atomic<uint32_t> currNumRobots;  // caller writes (release), both read (acquire)
extern std::atomic<int32_t> currPacketId;    // communication thread only
extern std::atomic<uint8_t> stopTransmissionFlag;  // caller writes, thread polls
extern std::atomic<double> numOfPackets;     // communication thread only
// The packets belong to the communication thread; the lead byte is written
// before the thread is created.
extern unsigned char TX_buffer[kPacketBytes];
extern unsigned char RX_buffer[kPacketBytes];

// Number of robots in use, never more than the table holds.
uint32_t robotsInUse();

// Delivery states.
inline constexpr uint8_t kDeliveryReset = 0;
inline constexpr uint8_t kDeliverySentOnce = 1;
inline constexpr uint8_t kDeliverySentTwice = 2;
inline constexpr uint8_t kDeliveryDelivered = 3;

// --- The read-modify-write steps, in one place. ---

// Flags bytes (which: 0 first, 1 second), alone or from one snapshot.
uint8_t flagsTX(int i, int which);
uint8_t flagsOf(uint32_t txControlWord, int which);
// One atomic OR / AND: never loses a bit or a counter the other thread changes.
void setFlagBits(int i, int which, uint8_t mask);
void clearFlagBits(int i, int which, uint8_t mask);
// Replaces whole flags bytes, keeping the counters (compare-and-swap loop).
void storeFirstFlags(int i, uint8_t value);
void storeBothFlags(int i, uint8_t first, uint8_t second);

uint8_t calibrationSent(int i);
uint8_t calibrateOdomSent(int i);
// A calibration request: counter to 0 and request bit set, in one step, so no
// exchange can see the new bit with the old counter.
void requestSensorCalibration(int i);
void requestOdometryCalibration(int i);
// Exchange side: each counter +1 modulo 256, in its own byte, but only if it
// still holds what the packet was built with (seenAtBuild): a request made
// after the build did not go out in this packet, and its 0 must stand.
void countCalibrationPackets(int i, uint32_t seenAtBuild);
// Exchange side: clears each request bit whose counter is above 2. The test
// and the clear are one compare-and-swap, so a request made meanwhile (counter
// back to 0) is never dropped.
void endCalibrationRequests(int i);

// Exchange side: reset -> sent once -> sent twice at a send, sent twice ->
// delivered at a report. Each move is a compare-and-swap from the value tested,
// so a reset made by the caller meanwhile is never overwritten.
void advanceDeliveryAtSend(int i);
void advanceDeliveryAtReport(int i);
