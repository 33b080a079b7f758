// Monotonic microseconds for pacing, statistics and delivery time-outs: a
// change of the wall-clock time must not end a wait early or stretch it.
#pragma once
#include <chrono>
#include <cstdint>
#include <thread>

inline uint64_t monotonicMicros() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Sleeps until the monotonic clock reads `us` (at once if it already does).
void sleepUntilMicros(uint64_t us);

inline void sleepForMicros(uint64_t us) { sleepUntilMicros(monotonicMicros() + us); }
