// The link's and robots' counters, the statistics windows, and how callers
// read them.
#include "link-stats.h"

#include "address-index.h"
#include "clock.h"
#include "command-timeout.h"
#include "delivery-state.h"
#include "link-priority.h"
#include "link-state.h"
#include "quibolink.h"
#include "recording-ring.h"
#include "sized-structs.h"

std::atomic<uint64_t> exchangesMade;
std::atomic<uint64_t> sendsFailed;
std::atomic<uint64_t> receivesFailed;
std::atomic<uint64_t> repliesLostInAll;
std::atomic<uint64_t> reconnects;
std::atomic<uint64_t> lastGoodExchangeUs;
std::atomic<double> exchangeRate;

std::atomic<uint64_t> robotRepliesLost[kMaxRobots];
std::atomic<double> numOfErrors[kMaxRobots];
std::atomic<double> errorPercentage[kMaxRobots];
std::atomic<double> numOfPackets;

ExchangeOutcome lastExchange;

static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<uint8_t>::is_always_lock_free);

namespace {

constexpr double kFullQuality = 100.0;
constexpr uint64_t kNever = UINT64_MAX;

uint64_t since(uint64_t stamp, uint64_t now) { return stamp == 0 ? kNever : now - stamp; }

// A robot's last report in two slots: the writer fills the one that readers
// of the current slot are not reading, then publishes it. A reader keeps what
// it read only if nothing was published meanwhile; it never waits for the
// writer, and reads again only when a report came during its read.
struct ReportSlot {
  std::atomic<uint64_t> count;
  std::atomic<uint64_t> atUs;
  std::atomic<uint8_t> type;
};
struct ReportLatch {
  std::atomic<uint64_t> published;  // never reset: slot[published & 1] is current
  ReportSlot slot[2];
};
ReportLatch lastReport[kMaxRobots];

void publishReport(int i, uint64_t count, uint8_t type, uint64_t atUs) {
  ReportLatch &latch = lastReport[i];
  const uint64_t next = latch.published.load(std::memory_order_relaxed) + 1;
  // Release: a reader that reads any of these stores also sees every
  // publication before it, so it reads again when it read this slot as old.
  ReportSlot &slot = latch.slot[next & 1];
  slot.count.store(count, std::memory_order_release);
  slot.atUs.store(atUs, std::memory_order_release);
  slot.type.store(type, std::memory_order_release);
  latch.published.store(next, std::memory_order_release);
}

}  // namespace

void recordReport(int i, uint8_t type, uint64_t atUs) {
  // Read by the latch's only writer: its current slot holds still, so none
  // of the readers' checks is needed.
  const ReportLatch &latch = lastReport[i];
  const ReportSlot &current = latch.slot[latch.published.load(std::memory_order_relaxed) & 1];
  publishReport(i, current.count.load(std::memory_order_relaxed) + 1, type, atUs);
}

LastReport readLastReport(int i) {
  const ReportLatch &latch = lastReport[i];
  for (;;) {
    const uint64_t seen = latch.published.load(std::memory_order_acquire);
    const ReportSlot &slot = latch.slot[seen & 1];
    // Acquire: pairs with the writer's release stores of the slot.
    const LastReport read{slot.count.load(std::memory_order_acquire),
                          slot.atUs.load(std::memory_order_acquire),
                          slot.type.load(std::memory_order_acquire)};
    if (latch.published.load(std::memory_order_relaxed) == seen) return read;
  }
}

void countLostReply(int i) {
  numOfErrors[i].store(numOfErrors[i].load(std::memory_order_relaxed) + 1.0,
                       std::memory_order_relaxed);
  countUp(robotRepliesLost[i]);
  countUp(repliesLostInAll);
}

void countExchange() {
  numOfPackets.store(numOfPackets.load(std::memory_order_relaxed) + 1.0, std::memory_order_relaxed);
  if (lastExchange.good) lastGoodExchangeUs.store(lastExchange.atUs, std::memory_order_relaxed);
}

namespace {

// Communication thread only: the address each entry had when it was last
// served while in use.
int32_t countedAddress[kMaxRobots];
bool counted[kMaxRobots];

void clearRobotStats(int i) {
  publishReport(i, 0, 0, 0);
  robotRepliesLost[i].store(0, std::memory_order_relaxed);
  deliveryLatencyUs[i].store(0, std::memory_order_relaxed);
}

// Every window starts from zero for every entry, in use or not.
void startWindow() {
  for (auto &errors : numOfErrors) errors.store(0.0, std::memory_order_relaxed);
  numOfPackets.store(0.0, std::memory_order_relaxed);
}

// A window without any exchange (no base station all along) brought no
// reply: every robot in use lost them all.
void closeStatisticsWindow(uint64_t lengthUs) {
  const double packets = numOfPackets.load(std::memory_order_relaxed);
  const uint32_t inUse = robotsInUse();
  for (uint32_t i = 0; i < kMaxRobots; ++i) {
    if (i < inUse) {
      const double lost =
          packets > 0.0 ? numOfErrors[i].load(std::memory_order_relaxed) / packets * 100.0 : 100.0;
      errorPercentage[i].store(lost, std::memory_order_relaxed);
    } else {
      markNotInUse(static_cast<int>(i));
    }
  }
  exchangeRate.store(packets * 1e6 / static_cast<double>(lengthUs), std::memory_order_relaxed);
  startWindow();
}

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

__attribute__((weak)) uint64_t statisticsWindowLengthUs() { return kStatisticsWindowUs; }

void beginFreshStatistics() {
  for (auto &lost : errorPercentage) lost.store(0.0, std::memory_order_relaxed);
  startWindow();
}

bool closeWindowIfDue(uint64_t now, uint64_t &windowStartUs) {
  if (now - windowStartUs <= statisticsWindowLengthUs()) return false;
  const uint64_t closedAt = monotonicMicros();
  closeStatisticsWindow(closedAt - windowStartUs);
  windowStartUs = closedAt;
  return true;
}

extern "C" {

double getRFQuality(int robotAddr) {
  const int id = findRobot(robotAddr).index;
  if (id < 0) return -1.0;
  // No reply can arrive without a base station.
  if (linkUp.load() && !baseStationHeld.load()) return 0.0;
  return kFullQuality - errorPercentage[id].load(std::memory_order_relaxed);
}

int getLinkStats(QuiboLinkStats *stats) {
  QuiboLinkStats full{};
  full.exchanges = exchangesMade.load(std::memory_order_relaxed);
  full.sendsFailed = sendsFailed.load(std::memory_order_relaxed);
  full.receivesFailed = receivesFailed.load(std::memory_order_relaxed);
  full.repliesLost = repliesLostInAll.load(std::memory_order_relaxed);
  full.reconnects = reconnects.load(std::memory_order_relaxed);
  full.usSinceGoodExchange =
      since(lastGoodExchangeUs.load(std::memory_order_relaxed), monotonicMicros());
  full.exchangeRate = exchangeRate.load(std::memory_order_relaxed);
  full.linkPriority = linkPriorityInForce();
  full.commandTimeoutMs = commandTimeoutMs.load(std::memory_order_relaxed);
  full.recordingDropped = recordingPacketsDropped.load(std::memory_order_relaxed);
  return fillWholeFields(stats, full, &QuiboLinkStats::exchanges, &QuiboLinkStats::sendsFailed,
                         &QuiboLinkStats::receivesFailed, &QuiboLinkStats::repliesLost,
                         &QuiboLinkStats::reconnects, &QuiboLinkStats::usSinceGoodExchange,
                         &QuiboLinkStats::exchangeRate, &QuiboLinkStats::linkPriority,
                         &QuiboLinkStats::commandTimeoutMs, &QuiboLinkStats::recordingDropped)
             ? 0
             : -1;
}

int getRobotStats(int robotAddr, QuiboRobotStats *stats) {
  const int id = findRobot(robotAddr).index;
  if (id < 0) return -1;
  const LastReport last = readLastReport(id);
  QuiboRobotStats full{};
  full.reports = last.count;
  full.repliesLost = robotRepliesLost[id].load(std::memory_order_relaxed);
  full.usSinceReport = since(last.atUs, monotonicMicros());
  full.deliveryLatencyUs = deliveryLatencyUs[id].load(std::memory_order_relaxed);
  full.lastReportType = last.type;
  return fillWholeFields(stats, full, &QuiboRobotStats::reports, &QuiboRobotStats::repliesLost,
                         &QuiboRobotStats::usSinceReport, &QuiboRobotStats::deliveryLatencyUs,
                         &QuiboRobotStats::lastReportType)
             ? 0
             : -1;
}

}  // extern "C"
