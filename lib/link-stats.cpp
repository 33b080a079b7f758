// Link quality and the link's and robots' counters, as callers read them.
#include "link-stats.h"

#include "clock.h"
#include "link-priority.h"
#include "link-state.h"
#include "quibolink.h"
#include "sized-structs.h"

// Holds the counters and time stamps as separate atomics and turns them into what callers ask for.
// The communication thread stamps the last exchange and clears a robot's entries. The extern "C"
// getters run on the caller's thread, take no lock here and load each value on its own with
// relaxed order, so one snapshot may mix values from neighbouring exchanges. Stamps are stored as
// monotonic times and become ages only when read.
std::atomic<uint64_t> exchangesMade;
std::atomic<uint64_t> sendsFailed;
std::atomic<uint64_t> receivesFailed;
std::atomic<uint64_t> repliesLostInAll;
std::atomic<uint64_t> reconnects;
std::atomic<uint64_t> lastGoodExchangeUs;
std::atomic<double> exchangeRate;
std::atomic<uint64_t> statisticsWindowUs{kStatisticsWindowUs};

std::atomic<uint64_t> reportsReceived[kMaxRobots];
std::atomic<uint64_t> robotRepliesLost[kMaxRobots];
std::atomic<uint64_t> lastReportUs[kMaxRobots];
std::atomic<uint8_t> lastReportType[kMaxRobots];
std::atomic<uint64_t> deliveryLatencyUs[kMaxRobots];
std::atomic<uint64_t> deliveryResetUs[kMaxRobots];

ExchangeOutcome lastExchange;

// A 64-bit atomic that is not lock-free could fall back on a lock, which the communication thread
// must not touch while static objects are destroyed.
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<uint8_t>::is_always_lock_free);

namespace {

constexpr double kFullQuality = 100.0;
// An age, not a stamp: the largest value, so "never" compares as longer ago than any real age.
constexpr uint64_t kNever = UINT64_MAX;

// Stamp 0 means not yet happened. Otherwise 4000000 at now 4250000 gives 250000; now must not
// precede stamp, or the unsigned difference wraps.
uint64_t since(uint64_t stamp, uint64_t now) { return stamp == 0 ? kNever : now - stamp; }

}  // namespace

void stampExchange(uint64_t nowUs) {
  const ExchangeOutcome &x = lastExchange;
  if (x.good) lastGoodExchangeUs.store(nowUs, std::memory_order_relaxed);
  for (int k = 0; k < kRobotsPerGroup; ++k) {
    const int i = x.first + k;
    // Bit k stands for robot first + k: with first 4 and reported 2, only robot 5 is stamped.
    if (x.reported & (1u << k)) lastReportUs[i].store(nowUs, std::memory_order_relaxed);
  }
}

// Leaves deliveryResetUs alone, since the caller's reset writes that one, not this thread.
void clearRobotStats(int i) {
  reportsReceived[i].store(0, std::memory_order_relaxed);
  robotRepliesLost[i].store(0, std::memory_order_relaxed);
  lastReportUs[i].store(0, std::memory_order_relaxed);
  lastReportType[i].store(0, std::memory_order_relaxed);
  deliveryLatencyUs[i].store(0, std::memory_order_relaxed);
}

extern "C" {

double getRFQuality(int robotAddr) {
  const int id = getIdFromAddress(robotAddr);
  // Must come before the array access below, which a negative id would put out of bounds.
  if (id < 0) return -1.0;
  // No reply can arrive without a base station.
  if (linkUp.load() && !baseStationHeld.load()) return 0.0;
  // An error percentage of 12.5 gives 87.5. With the link down the zero above is skipped, so this
  // still answers from the last stored percentage.
  return kFullQuality - errorPercentage[id].load(std::memory_order_relaxed);
}

int getLinkStats(QuiboLinkStats *stats) {
  QuiboLinkStats full{};
  full.exchanges = exchangesMade.load(std::memory_order_relaxed);
  full.sendsFailed = sendsFailed.load(std::memory_order_relaxed);
  full.receivesFailed = receivesFailed.load(std::memory_order_relaxed);
  full.repliesLost = repliesLostInAll.load(std::memory_order_relaxed);
  full.reconnects = reconnects.load(std::memory_order_relaxed);
  // UINT64_MAX until a first good exchange has been stamped.
  full.usSinceGoodExchange =
      since(lastGoodExchangeUs.load(std::memory_order_relaxed), monotonicMicros());
  full.exchangeRate = exchangeRate.load(std::memory_order_relaxed);
  full.linkPriority = linkPriorityInForce();
  return fillWholeFields(stats, full, &QuiboLinkStats::exchanges, &QuiboLinkStats::sendsFailed,
                         &QuiboLinkStats::receivesFailed, &QuiboLinkStats::repliesLost,
                         &QuiboLinkStats::reconnects, &QuiboLinkStats::usSinceGoodExchange,
                         &QuiboLinkStats::exchangeRate, &QuiboLinkStats::linkPriority)
             ? 0
             : -1;
}

int getRobotStats(int robotAddr, QuiboRobotStats *stats) {
  const int id = getIdFromAddress(robotAddr);
  // Returns before stats is touched, so the caller's struct stays as it was.
  if (id < 0) return -1;
  QuiboRobotStats full{};
  full.reports = reportsReceived[id].load(std::memory_order_relaxed);
  full.repliesLost = robotRepliesLost[id].load(std::memory_order_relaxed);
  full.usSinceReport = since(lastReportUs[id].load(std::memory_order_relaxed), monotonicMicros());
  full.deliveryLatencyUs = deliveryLatencyUs[id].load(std::memory_order_relaxed);
  full.lastReportType = lastReportType[id].load(std::memory_order_relaxed);
  return fillWholeFields(stats, full, &QuiboRobotStats::reports, &QuiboRobotStats::repliesLost,
                         &QuiboRobotStats::usSinceReport, &QuiboRobotStats::deliveryLatencyUs,
                         &QuiboRobotStats::lastReportType)
             ? 0
             : -1;
}

}  // extern "C"
