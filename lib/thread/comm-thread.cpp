// The communication thread: back-to-back exchanges paced at more than 4 ms,
// group after group, closing the statistics windows as they fall due;
// without a base station, attempts to open one until it comes (back).
#if defined(__linux__)
#include <pthread.h>
#endif

#include "clock.h"
#include "command-timeout.h"
#include "exchange.h"
#include "line-handoff.h"
#include "link-events.h"
#include "link-priority.h"
#include "link-state.h"
#include "link-stats.h"
#include "messages.h"
#include "pacing.h"
#include "pause.h"
#include "presence.h"
#include "robot-table.h"
#include "transport.h"

namespace {

// Without a base station: one attempt to open it this often, and at once
// when the system tells of one arriving.
constexpr uint64_t kReopenUs = 250000;

bool stopping() { return stopRequested.load(std::memory_order_relaxed); }

void advanceGroup() {
  const int32_t groups =
      static_cast<int32_t>((robotsInUse() + kRobotsPerGroup - 1) / kRobotsPerGroup);
  int32_t next = currPacketId.load(std::memory_order_relaxed) + 1;
  if (next >= groups) next = 0;
  currPacketId.store(next, std::memory_order_relaxed);
}

// A window closed: a priority given from outside (chrt) shows within one.
void closeWindowAndFollow(uint64_t now, uint64_t &windowStart) {
  if (closeWindowIfDue(now, windowStart)) rereadLinkPriority();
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
    closeWindowAndFollow(monotonicMicros(), windowStart);
    if (usb_reopen()) {
      if (baseStationSeen.load()) countUp(reconnects);
      baseStationSeen.store(true);
      baseStationHeld.store(true);
      baseStationBusy.store(false);  // after: a state read meanwhile says busy or held
      tellLinkStateChange();
      tellPresence(Presence::Held);
      return;
    }
    // This thread alone writes it while the link is up.
    const bool busy = usb_claim_refused();
    if (baseStationBusy.load() != busy) {
      baseStationBusy.store(busy);
      tellLinkStateChange();
    }
  }
}

void nameThread() {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), "quibolink");  // for top -H, gdb and the like
#endif
}

}  // namespace

void *CommThread(void *) {
  nameThread();
  markLinkThread();  // its lines leave from the line thread
  preparePacingThread();
  startLinkPriority();
  startCommandDeadlines();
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
    // The next submission starts more than kPacingUs after this one started,
    // however late that came after the wait; a packet that never left still
    // spaces the next attempt.
    pacingPoint = lastExchange.atUs;
    // Counted at once: its lost replies are counted already, and a stop in
    // the pacing wait below must not leave the window with more lost replies
    // than exchanges.
    countExchange();
    // The reports are in the table: a program waiting for them looks now.
    tellExchangeDone(exchangesMade.load(std::memory_order_relaxed), lastExchange.news);
    if (usb_is_open()) {
      noteExchange(lastExchange.good);
      flushPresence();
      advanceGroup();
    } else {
      // Gone during the exchange: its group goes again once the base
      // station is back.
      baseStationHeld.store(false);
      tellLinkStateChange();
      tellPresence(Presence::Gone);
    }
    if (!waitForPacingPoint(pacingPoint, now, stopRequested)) break;
    closeWindowAndFollow(now, windowStart);
  }
  endLinkPriority();
  return nullptr;
}
