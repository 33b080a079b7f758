// The communication thread: back-to-back exchanges paced at more than 4 ms,
// group after group, with 5 s windows of link statistics; without a base
// station, attempts to open one until it comes (back).
#if defined(__linux__)
#include <pthread.h>
#endif

#include "clock.h"
#include "exchange.h"
#include "link-priority.h"
#include "link-state.h"
#include "link-stats.h"
#include "messages.h"
#include "pacing.h"
#include "pause.h"
#include "robot-table.h"
#include "transport.h"

namespace {

// Without a base station: one attempt to open it this often, and at once
// when the system tells of one arriving.
constexpr uint64_t kReopenUs = 250000;

bool stopping() { return stopRequested.load(std::memory_order_relaxed); }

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

// A window without any exchange (no base station all along) brought no
// reply: every robot in use lost them all.
void closeStatisticsWindow(uint64_t lengthUs) {
  const double packets = numOfPackets.load(std::memory_order_relaxed);
  const uint32_t inUse = robotsInUse();
  for (uint32_t i = 0; i < kMaxRobots; ++i) {
    if (i < inUse) {
      const double lost = packets > 0.0
                              ? numOfErrors[i].load(std::memory_order_relaxed) / packets * 100.0
                              : 100.0;
      errorPercentage[i].store(lost, std::memory_order_relaxed);
    } else {
      markNotInUse(static_cast<int>(i));
    }
  }
  exchangeRate.store(packets * 1e6 / static_cast<double>(lengthUs), std::memory_order_relaxed);
  startWindow();
}

void closeWindowIfDue(uint64_t now, uint64_t &windowStart) {
  if (now - windowStart <= statisticsWindowUs.load(std::memory_order_relaxed)) return;
  const uint64_t closedAt = monotonicMicros();
  closeStatisticsWindow(closedAt - windowStart);
  windowStart = closedAt;
  // A priority given from outside (chrt) shows within a window.
  rereadLinkPriority();
}

void countPacket() {
  numOfPackets.store(numOfPackets.load(std::memory_order_relaxed) + 1.0,
                     std::memory_order_relaxed);
}

// No exchange and the table untouched until the base station is held again
// (or the stop); the statistics windows still close on time. A base station
// that another program holds is tried in the same rhythm, and used as soon
// as that program lets go of it.
void waitForBaseStation(uint64_t &windowStart) {
  while (!stopping()) {
    usb_wait_for_arrival(kReopenUs);
    if (stopping()) return;
    followLinkPriority();
    flushPresence();
    closeWindowIfDue(monotonicMicros(), windowStart);
    if (usb_reopen()) {
      if (baseStationSeen.load()) countUp(reconnects);
      baseStationSeen.store(true);
      baseStationHeld.store(true);
      baseStationBusy.store(false);  // after: a state read meanwhile says busy or held
      tellPresence(Presence::Held);
      return;
    }
    baseStationBusy.store(usb_claim_refused());
  }
}

void nameThread() {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), "quibolink");  // for top -H, gdb and the like
#endif
}

}  // namespace

void beginFreshStatistics() {
  for (auto &lost : errorPercentage) lost.store(0.0, std::memory_order_relaxed);
  startWindow();
}

void *CommThread(void *) {
  nameThread();
  preparePacingThread();
  startLinkPriority();
  // A submission stamped outside the link (a transport's own test) is no
  // pacing point.
  takePacketSubmission();
  uint64_t now = monotonicMicros();
  uint64_t pacingPoint = now;
  uint64_t windowStart = now;
  while (!stopping()) {
    followLinkPriority();
    if (!usb_is_open()) {
      waitForBaseStation(windowStart);
      continue;
    }
    // The exchange ends the build once its packet is built.
    if (!beginPacketBuild()) {
      waitWhilePaused(stopRequested);
      continue;
    }
    transferData();
    // The next packet leaves more than kPacingUs after this one was handed to
    // the system, however late that came after the wait; a packet that never
    // left still spaces the next attempt.
    const uint64_t submitted = takePacketSubmission();
    pacingPoint = submitted != 0 ? submitted : monotonicMicros();
    // Counted at once: its lost replies are counted already, and a stop in
    // the pacing wait below must not leave the window with more lost replies
    // than exchanges.
    countPacket();
    stampExchange(monotonicMicros());
    if (usb_is_open()) {
      noteExchange(lastExchange.good);
      flushPresence();
      advanceGroup();
    } else {
      // Gone during the exchange: its group goes again once the base
      // station is back.
      baseStationHeld.store(false);
      tellPresence(Presence::Gone);
    }
    if (!waitForPacingPoint(pacingPoint, now, stopRequested)) break;
    closeWindowIfDue(now, windowStart);
  }
  endLinkPriority();
  return nullptr;
}
