// Whether each robot entry has received its commands since the last reset
// (its delivery state), the wake-up of the waits that look for it, and the
// two time stamps that give a delivery's latency. Shared by the callers
// (resets, looks) and the exchange (moves on), each change a single
// compare-and-swap that cannot undo the other thread's.
#pragma once

#include <atomic>
#include <cstdint>

#include "robot-table.h"
#include "wake-word.h"

inline constexpr uint8_t kDeliveryReset = 0;
inline constexpr uint8_t kDeliverySentOnce = 1;
inline constexpr uint8_t kDeliverySentTwice = 2;
inline constexpr uint8_t kDeliveryDelivered = 3;

// Delivery state in the low byte, and above it a count of resets, so that the
// exchange can tell a reset made after it built its packet even when the state
// was already reset then. The callers reset (also around each change of the
// entry's address or of its being in use, see address-index.h), the exchange
// advances.
extern std::atomic<uint32_t> lastMessageSentFlag[kMaxRobots];
// Bumped after a delivery state changed in a way a delivery wait looks for:
// each reset (also those of a change of the entry), and the exchange once
// per packet in which a robot became delivered. The waits that sleep (the
// low-CPU mode) sleep on it.
extern WakeWord deliveryChanges;
// Written by the exchange as it makes the robot delivered; 0 before the
// first. Read by getRobotStats(); cleared by the link statistics when a
// robot joins.
extern std::atomic<uint64_t> deliveryLatencyUs[kMaxRobots];
// Written by the caller's reset of the delivery state, just before it.
extern std::atomic<uint64_t> deliveryResetUs[kMaxRobots];

// Caller side: back to reset, one more reset counted.
void resetDelivery(int i);
uint8_t deliveryState(int i);
// Caller side: 1 when entry i, holding this identity (address and
// generation) among the robots in use, is delivered; 0 not yet; -1 when the
// entry no longer holds it in use. The generation tells every change of the
// entry since the identity was read, one undone since included, and a 1
// comes only from a delivery word that no change came between: the packets
// and the report that made it delivered were the robot's own.
int deliveryOf(int i, uint64_t identity);
// Exchange side: reset -> sent once -> sent twice at a send, sent twice ->
// delivered at a report. Each move is a compare-and-swap from the value tested
// (at a send: the word as the packet was built, seenAtBuild), so a reset made
// by the caller meanwhile is never overwritten, and a packet built before a
// reset never counts towards it. True when the state moved.
bool advanceDeliveryAtSend(int i, uint32_t seenAtBuild);
// True when this report made the robot delivered; its delivery latency up to
// atUs (the exchange's time) is then stored.
bool advanceDeliveryAtReport(int i, uint64_t atUs);
