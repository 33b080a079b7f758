// The link's statistics: its counters and each robot's (getLinkStats(),
// getRobotStats()), and the 5 s windows that turn a robot's lost replies
// into its link quality (getRFQuality()).
//
// Who writes: the communication thread, each counter and window (plain
// loads and stores suffice, countUp()); the link's start, before the thread
// runs, begins a fresh window (beginFreshStatistics()). Any thread reads.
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

// Per robot index, since the robot joined the robots in use at that index.
extern std::atomic<uint64_t> robotRepliesLost[kMaxRobots];
// Lost replies of the window under way, and the last closed window's share
// of them in percent (what getRFQuality() takes from 100).
extern std::atomic<double> numOfErrors[kMaxRobots];
extern std::atomic<double> errorPercentage[kMaxRobots];
// Exchanges of the window under way.
extern std::atomic<double> numOfPackets;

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
// Communication thread: a reply slot of a robot in use without a report.
void countLostReply(int i);

// What the last exchange brought, for the thread to pace from, count and
// tell (communication thread only).
struct ExchangeOutcome {
  bool good;      // sent and received
  bool news;      // a report decoded, or a delivery state moved
  uint64_t atUs;  // its one clock reading: when its submission started (monotonic)
};
extern ExchangeOutcome lastExchange;

// One more, from the counter's only writer.
inline void countUp(std::atomic<uint64_t> &counter, uint64_t by = 1) {
  counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

// Communication thread: one exchange more, its lost replies counted already,
// and its time stamp (lastExchange.atUs) when it was good.
void countExchange();

// Communication thread, as it serves entry i: a robot that joins the robots
// in use (an entry served while in use for the first time, or with another
// address than when it was last served) starts from clean counters, and its
// quality reads full until its first window closes; an entry served while
// beyond the count is not in use.
void startCleanIfJoined(int i, int32_t address);
void markNotInUse(int i);

// The statistics windows, each this long unless a test program brings a
// length of its own (statisticsWindowLengthUs() is a weak definition here).
inline constexpr uint64_t kStatisticsWindowUs = 5000000;
uint64_t statisticsWindowLengthUs();
// The link's start, before its thread runs: a fresh window for every robot,
// so that link quality reads full until the first window after the start
// closes, whatever the last run counted. `now` starts it.
void beginFreshStatistics();
// Communication thread: closes the window under way once it is longer than
// statisticsWindowLengthUs() since windowStartUs (moved on to the close).
// True when it closed one.
bool closeWindowIfDue(uint64_t now, uint64_t &windowStartUs);
