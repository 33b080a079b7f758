// The pacing wait and the poll pause in both modes.
#include "pacing.h"

#include "clock.h"
#include "quibolink.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

std::atomic<int> pacingMode{QUIBO_PACING_SPIN};

namespace {

// Low-CPU: sleep until this margin before the pacing point, then spin the
// rest, so that the next exchange still starts the moment it may. Sleeps come
// in slices, so that a stop is seen within one slice.
constexpr uint64_t kSleepMarginUs = 200;
constexpr uint64_t kSleepSliceUs = 500;
constexpr uint64_t kPollSleepUs = 250;

}  // namespace

bool lowCpuPacing() { return pacingMode.load(std::memory_order_relaxed) == QUIBO_PACING_LOW_CPU; }

void preparePacingThread() {
#if defined(__linux__)
  // The kernel's default slack of 50 us would make each sleep end late.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

bool waitForPacingPoint(uint64_t pacingPoint, uint64_t &now, const std::atomic<bool> &stop) {
  const uint64_t wakeAt = pacingPoint + kPacingUs - kSleepMarginUs;
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return false;
    now = monotonicMicros();
    if (now - pacingPoint > kPacingUs) return true;
    if (lowCpuPacing() && now < wakeAt) {
      sleepUntilMicros(now + kSleepSliceUs < wakeAt ? now + kSleepSliceUs : wakeAt);
    }
  }
}

void pollPause() {
  if (lowCpuPacing()) sleepForMicros(kPollSleepUs);
}

extern "C" void setPacingMode(int mode) {
  if (mode == QUIBO_PACING_SPIN || mode == QUIBO_PACING_LOW_CPU) {
    pacingMode.store(mode, std::memory_order_relaxed);
  }
}
