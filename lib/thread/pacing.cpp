// The pacing wait in both modes, the spin margin it learns, and the sleep
// while paused.
#include "pacing.h"

#include <algorithm>

#include "after-fork.h"
#include "clock.h"
#include "link-priority.h"
#include "quibolink.h"
#include "transport.h"
#include "wake-word.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

std::atomic<int> pacingMode{QUIBO_PACING_SPIN};

namespace {

// A paused thread sleeps until a resume or the stop wakes it; this only
// bounds one sleep.
constexpr uint64_t kPausedSleepUs = 10000000;

// The spin margin: just above the 99th percentile of the sleeps' lateness
// over the last one or two windows of 250 sleeps (about a second each), so
// that a quiet machine spins tens of microseconds and a busy one more; at
// most a little of each period, so that a thread at real-time priority never
// keeps a processor to itself.
constexpr uint64_t kMinMarginUs = 20;
constexpr uint64_t kMaxMarginUs = 500;
// Until a first window has been seen.
constexpr uint64_t kFirstMarginUs = 200;
constexpr uint64_t kHeadroomUs = 10;
constexpr int kWindowSleeps = 250;
constexpr int kRank = 3;  // the third-latest of 250 sleeps: their 99th percentile

// Communication thread only (one at a time: the next starts after the last
// was joined).
struct LatenessWindow {
  uint64_t latest[kRank];  // the latest wake-ups, latest first
  int sleeps;
};
LatenessWindow thisWindow{};
LatenessWindow lastWindow{};
bool windowSeen = false;

// Written by the communication thread, read by any (the delivery waits too).
std::atomic<uint64_t> marginUs{kFirstMarginUs};
std::atomic<uint64_t> dueUs{0};
// Written by the transport on the communication thread; taken by it.
std::atomic<uint64_t> submittedAtUs{0};
// Bumped by the stop and by the end of a pause.
WakeWord linkThreadWake{};

void noteLateness(uint64_t lateUs) {
  LatenessWindow &w = thisWindow;
  for (int r = 0; r < kRank; ++r) {
    if (lateUs > w.latest[r]) std::swap(lateUs, w.latest[r]);
  }
  if (++w.sleeps == kWindowSleeps) {
    lastWindow = w;
    w = LatenessWindow{};
    windowSeen = true;
  }
  const uint64_t high = std::max(lastWindow.latest[kRank - 1], thisWindow.latest[kRank - 1]);
  uint64_t margin = std::clamp(high + kHeadroomUs, kMinMarginUs, kMaxMarginUs);
  if (!windowSeen) margin = std::max(margin, kFirstMarginUs);
  marginUs.store(margin, std::memory_order_relaxed);
}

// Whether the pacing wait sleeps: spinning a whole period is for the normal
// scheduler only, where the machine can still take the processor away.
bool sleepsBeforePacingPoint() { return lowCpuPacing() || linkPriorityInForce() > 0; }

}  // namespace

bool lowCpuPacing() { return pacingMode.load(std::memory_order_relaxed) == QUIBO_PACING_LOW_CPU; }

void preparePacingThread() {
#if defined(__linux__)
  // The kernel's default slack of 50 us would make each sleep end late.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

void notePacketSubmitted() { submittedAtUs.store(monotonicMicros(), std::memory_order_relaxed); }

uint64_t takePacketSubmission() {
  // Read and forgotten in one step; the transport writes it on this same
  // thread, so nothing is lost between the two.
  return submittedAtUs.exchange(0, std::memory_order_relaxed);
}

uint64_t packetSubmittedAtUs() { return submittedAtUs.load(std::memory_order_relaxed); }

bool waitForPacingPoint(uint64_t pacingPoint, uint64_t &now, const std::atomic<bool> &stop) {
  const uint64_t due = pacingPoint + kPacingUs;
  dueUs.store(due + 1, std::memory_order_relaxed);  // the first reading that ends the wait
  for (;;) {
    // Read before the stop flag: a stop raised after this reading changes
    // the word, and the sleep below does not begin.
    const uint32_t seen = wakeWordSeen(linkThreadWake);
    if (stop.load(std::memory_order_relaxed)) return false;
    now = monotonicMicros();
    if (now > due) return true;
    if (!sleepsBeforePacingPoint()) continue;
    const uint64_t margin = marginUs.load(std::memory_order_relaxed);
    if (due - now <= margin) continue;  // the last stretch: spin
    // One sleep, unless it ends early (the stop, or a signal: sleep again).
    const uint64_t wakeAt = due - margin;
    sleepUntilBumped(linkThreadWake, seen, wakeAt);
    const uint64_t woke = monotonicMicros();
    if (woke >= wakeAt) noteLateness(woke - wakeAt);
  }
}

void sleepWhile(bool (*holds)(), const std::atomic<bool> &stop) {
  for (;;) {
    // Read before the tests, as in the pacing wait.
    const uint32_t seen = wakeWordSeen(linkThreadWake);
    if (!holds() || stop.load(std::memory_order_relaxed)) return;
    sleepUntilBumped(linkThreadWake, seen, monotonicMicros() + kPausedSleepUs);
  }
}

void wakeLinkThread() { bumpWakeWord(linkThreadWake); }

void pacingAfterFork() {
  forgetSleepersAfterFork(linkThreadWake);
  submittedAtUs.store(0);
  endLinkPriority();  // no thread runs here
}

uint64_t spinMarginUs() { return marginUs.load(std::memory_order_relaxed); }

uint64_t nextExchangeDueUs() { return dueUs.load(std::memory_order_relaxed); }

extern "C" void setPacingMode(int mode) {
  if (mode == QUIBO_PACING_SPIN || mode == QUIBO_PACING_LOW_CPU) {
    pacingMode.store(mode, std::memory_order_relaxed);
  }
}
