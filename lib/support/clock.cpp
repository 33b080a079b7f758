// Sleeping on the monotonic clock that monotonicMicros() reads.
#include "clock.h"

#include <chrono>
#include <thread>

#if defined(__linux__)
#include <time.h>
#endif

void sleepUntilMicros(uint64_t us) {
#if defined(__linux__)
  // An absolute deadline on CLOCK_MONOTONIC (steady_clock's clock here): a
  // wake-up that comes late does not push the next deadline back.
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(us / 1000000);
  deadline.tv_nsec = static_cast<long>(us % 1000000) * 1000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
  }
#else
  std::this_thread::sleep_until(
      std::chrono::steady_clock::time_point(std::chrono::microseconds(us)));
#endif
}
