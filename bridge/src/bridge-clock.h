// The clocks of the bridge and its tools: CLOCK_MONOTONIC, which every
// process on a machine shares, and the wall clock.
#pragma once

#include <time.h>

#include <cstdint>

namespace bridge {

inline uint64_t monotonicUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

inline int64_t wallNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace bridge
