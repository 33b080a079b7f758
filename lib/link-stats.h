// Counters of the link and of each robot for getLinkStats() and
// getRobotStats(). The communication thread is their only writer (plain loads
// and stores suffice); any thread reads them.
#pragma once

#include <atomic>
#include <cstdint>

#include "robot-table.h"

extern std::atomic<uint64_t> exchangesMade;
extern std::atomic<uint64_t> sendsFailed;
extern std::atomic<uint64_t> receivesFailed;
extern std::atomic<uint64_t> repliesLostInAll;
extern std::atomic<uint64_t> reconnects;
extern std::atomic<uint64_t> lastGoodExchangeUs;  // monotonic; 0 before the first
extern std::atomic<double> exchangeRate;          // per second over the last closed window

// The statistics windows: the communication thread closes one when this many
// microseconds have passed since the last (kStatisticsWindowUs, 5 s), reading
// it at each check. Only tests linked with the library's objects change it,
// so that a test of what windows bring need not wait 5 s for each.
inline constexpr uint64_t kStatisticsWindowUs = 5000000;
extern std::atomic<uint64_t> statisticsWindowUs;

// Per robot index, since the robot joined the robots in use at that index.
extern std::atomic<uint64_t> robotRepliesLost[kMaxRobots];

// A robot's count of reports with the kind and time of the last, as one
// reader sees them together: a count never comes with the time of the
// report before it.
struct LastReport {
  uint64_t count;
  uint64_t atUs;  // monotonic; 0 before the first
  uint8_t type;   // reply type; 0 before the first
};
// Communication thread: a report came, before its fields are decoded (a
// reader that sees the fields change then sees the count change too).
void recordReport(int i, uint8_t type, uint64_t atUs);
// Any thread.
LastReport readLastReport(int i);
// Written by the exchange as it makes the robot delivered.
extern std::atomic<uint64_t> deliveryLatencyUs[kMaxRobots];  // 0 before the first
// Written by the caller's reset of the delivery state, just before it.
extern std::atomic<uint64_t> deliveryResetUs[kMaxRobots];

// What the last exchange brought, for the thread to stamp and tell
// (communication thread only).
struct ExchangeOutcome {
  bool good;  // sent and received
};
extern ExchangeOutcome lastExchange;

// One more, from the counter's only writer.
inline void countUp(std::atomic<uint64_t> &counter, uint64_t by = 1) {
  counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

// Communication thread: stamps the last good exchange.
void stampExchange(uint64_t nowUs);
// Communication thread: a robot that joins starts its counters afresh.
void clearRobotStats(int i);
