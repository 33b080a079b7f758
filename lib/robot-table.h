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
#include <cstddef>
#include <cstdint>

#include "packets.h"
#include "quibolink.h"
#include "wake-word.h"

inline constexpr int kMaxRobots = QUIBO_MAX_ROBOTS;
inline constexpr int kRobotsPerGroup = 4;
inline constexpr int kMaxGroups = kMaxRobots / kRobotsPerGroup;
inline constexpr int kProximitySensors = QUIBO_PROXIMITY_SENSORS;
inline constexpr int kGroundSensors = QUIBO_GROUND_SENSORS;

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

// Derived values and link bookkeeping.
// Written by getBatteryAdc() on whichever caller thread calls it, read by
// getBatteryPercent(): one whole store each, the last call's value stands.
extern std::atomic<int32_t> batteryPercent[kMaxRobots];
// Delivery state in the low byte, and above it a count of resets, so that the
// exchange can tell a reset made after it built its packet even when the state
// was already reset then. Caller resets (also around each change of the
// entry's address or of its being in use, see address-index.h), exchange
// advances.
extern std::atomic<uint32_t> lastMessageSentFlag[kMaxRobots];
// Bumped after a delivery state changed in a way a delivery wait looks for:
// each reset (also those of a change of the entry), and the exchange once
// per packet in which a robot became delivered. The waits that sleep (the
// low-CPU mode) sleep on it.
extern WakeWord deliveryChanges;
extern std::atomic<double> numOfErrors[kMaxRobots];           // communication thread only
extern std::atomic<double> errorPercentage[kMaxRobots];       // thread writes, caller reads

// Link statistics, communication thread only: a robot that joins the robots
// in use (an entry served while in use for the first time, or with another
// address than when it was last served) starts from a clean count, and its
// quality reads full until its first window closes. markNotInUse() is called
// for an entry served while beyond the count.
void startCleanIfJoined(int i, int32_t address);
void markNotInUse(int i);

// Link-wide variables.
extern std::atomic<uint32_t> currNumRobots;  // caller writes (release), both read (acquire)
extern std::atomic<int32_t> currPacketId;    // communication thread only
extern std::atomic<double> numOfPackets;     // communication thread only
// The packets belong to the communication thread; the lead byte is written
// before the thread is created.
extern unsigned char TX_buffer[kPacketBytes];
extern unsigned char RX_buffer[kPacketBytes];

// How many values each robot has in a per-robot array of this many elements
// (8 proximity sensors...).
constexpr int valuesPerRobot(size_t arrayLength) {
  return static_cast<int>(arrayLength / kMaxRobots);
}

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
// Replaces whole flags bytes, keeping the counters (compare-and-swap loop): a
// calibration bit stored so goes on from the counter where it stands.
void storeFirstFlags(int i, uint8_t value);
void storeBothFlags(int i, uint8_t first, uint8_t second);

uint8_t calibrationSent(int i);
uint8_t calibrateOdomSent(int i);
// A calibration request: counter to 0 and request bit set, in one step, so no
// exchange can see the new bit with the old counter.
void requestSensorCalibration(int i);
void requestOdometryCalibration(int i);
// Exchange side, after a packet went out: each counter whose request bit the
// packet carried goes +1 modulo 256, in its own byte, but only if it still
// holds what the packet was built with (seenAtBuild): a request made after the
// build did not go out in this packet, and its 0 must stand.
void countCalibrationPackets(int i, uint32_t seenAtBuild, bool sensorBitSent,
                             bool odometryBitSent);
bool carriesSensorCalibration(uint32_t txControlWord);
bool carriesOdometryCalibration(uint32_t txControlWord);
// Exchange side: clears each request bit that the packet carried and whose
// counter is above 2. The test and the clear are one compare-and-swap, so a
// request made meanwhile (counter back to 0) is never dropped.
void endCalibrationRequests(int i, bool sensorBitSent, bool odometryBitSent);

// Caller side: back to reset, one more reset counted.
void resetDelivery(int i);
uint8_t deliveryState(int i);
// Caller side: 1 when entry i, holding this address among the robots in use,
// is delivered; 0 not yet; -1 when the entry no longer holds that address in
// use. A 1 comes only from a delivery word that no change of the entry
// (address or count) came between: the packets and the report that made it
// delivered were the robot's own.
int deliveryOf(int i, int32_t address);
// Exchange side: reset -> sent once -> sent twice at a send, sent twice ->
// delivered at a report. Each move is a compare-and-swap from the value tested
// (at a send: the word as the packet was built, seenAtBuild), so a reset made
// by the caller meanwhile is never overwritten, and a packet built before a
// reset never counts towards it.
void advanceDeliveryAtSend(int i, uint32_t seenAtBuild);
// True when this report made the robot delivered; its delivery latency is
// then stored.
bool advanceDeliveryAtReport(int i);
