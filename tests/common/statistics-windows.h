// Statistics windows of a test's own length, for test programs built with the
// library's objects and linked with quibo_statistics_windows, whose
// statisticsWindowLengthUs() takes the place of the library's: a test of what
// windows bring need not wait 5 s for each. The communication thread reads
// the length at each check, so a change applies to the window already open.
// The real length comes back when the object goes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "link-stats.h"

namespace quibo::test {

extern std::atomic<uint64_t> statisticsWindowForTestsUs;

class StatisticsWindows {
 public:
  explicit StatisticsWindows(std::chrono::microseconds length) { set(length); }
  ~StatisticsWindows() { statisticsWindowForTestsUs.store(kStatisticsWindowUs); }
  StatisticsWindows(const StatisticsWindows &) = delete;
  StatisticsWindows &operator=(const StatisticsWindows &) = delete;

  // The real length is std::chrono::microseconds(kStatisticsWindowUs).
  void set(std::chrono::microseconds length) {
    statisticsWindowForTestsUs.store(static_cast<uint64_t>(length.count()));
  }
};

}  // namespace quibo::test
