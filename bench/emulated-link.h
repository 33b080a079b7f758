// Shared by the benchmark programs on the emulated base station: a responder
// whose every slot is a report, and percentiles.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "emulated-base-station.h"

namespace bench {

inline quibo::test::BaseStationResponder reports() {
  return [](std::span<const std::uint8_t>) {
    std::vector<std::uint8_t> reply(64, 0);
    for (int k = 0; k < 4; ++k) reply[static_cast<size_t>(16 * k)] = 3;
    return quibo::test::BaseStationReply::data(reply);
  };
}

// The value below which `share` of the values lie.
inline double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(share * static_cast<double>(values.size() - 1))];
}

inline double microsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace bench
