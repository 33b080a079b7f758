// The communication thread: back-to-back exchanges paced at more than 4 ms,
// group after group, with 5 s windows of link statistics.
#include "clock.h"
#include "exchange.h"
#include "link-state.h"
#include "link-stats.h"
#include "pacing.h"
#include "robot-table.h"

namespace {

constexpr uint64_t kStatisticsWindowUs = 5000000;

bool stopping() { return stopRequested.load(std::memory_order_relaxed); }
bool paused() { return stopTransmissionFlag.load() != 0; }

void advanceGroup() {
  const int32_t groups = static_cast<int32_t>((robotsInUse() + kRobotsPerGroup - 1) / kRobotsPerGroup);
  int32_t next = currPacketId.load(std::memory_order_relaxed) + 1;
  if (next >= groups) next = 0;
  currPacketId.store(next, std::memory_order_relaxed);
}

// Every window starts from zero for every entry, in use or not.
void startWindow() {
  for (auto &errors : numOfErrors) errors.store(0.0, std::memory_order_relaxed);
  numOfPackets.store(0.0, std::memory_order_relaxed);
}

void closeStatisticsWindow(uint64_t lengthUs) {
  const double packets = numOfPackets.load(std::memory_order_relaxed);
  const uint32_t inUse = robotsInUse();
  for (uint32_t i = 0; i < kMaxRobots; ++i) {
    if (i < inUse) {
      errorPercentage[i].store(numOfErrors[i].load(std::memory_order_relaxed) / packets * 100.0,
                               std::memory_order_relaxed);
    } else {
      markNotInUse(static_cast<int>(i));
    }
  }
  exchangeRate.store(packets * 1e6 / static_cast<double>(lengthUs), std::memory_order_relaxed);
  startWindow();
}

void countPacket() {
  numOfPackets.store(numOfPackets.load(std::memory_order_relaxed) + 1.0,
                     std::memory_order_relaxed);
}

}  // namespace

void *CommThread(void *) {
  preparePacingThread();
  uint64_t now = monotonicMicros();
  uint64_t pacingPoint = now;
  uint64_t windowStart = now;
  startWindow();
  while (!stopping()) {
    // Raised before the pause is tested, lowered by the exchange once its
    // packet is built: with both sequentially consistent, a caller taking a
    // pause either is seen here or sees the build under way and waits for it.
    packetBuilding.store(true);
    if (paused()) {
      packetBuilding.store(false);
      while (paused() && !stopping()) pollPause();
      continue;
    }
    transferData();
    // Counted at once: its lost replies are counted already, and a stop in
    // the pacing wait below must not leave the window with more lost replies
    // than exchanges.
    countPacket();
    stampExchange(monotonicMicros());
    advanceGroup();
    if (!waitForPacingPoint(pacingPoint, now, stopRequested)) break;
    pacingPoint = monotonicMicros();
    if (now - windowStart > kStatisticsWindowUs) {
      const uint64_t closedAt = monotonicMicros();
      closeStatisticsWindow(closedAt - windowStart);
      windowStart = closedAt;
    }
  }
  return nullptr;
}
