// The clocks of the bridge and its tools: the monotonic clock in
// microseconds (steady_clock, which is CLOCK_MONOTONIC on Linux: every
// process on a machine shares it, so that two programs' times compare), and
// the wall clock in nanoseconds since 1970.
#pragma once

#include <chrono>
#include <cstdint>

namespace quibo {

inline uint64_t monotonicMicros() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

inline int64_t wallNanos() {
  using namespace std::chrono;
  return static_cast<int64_t>(
      duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace quibo
