// Shared by the benchmark programs on the emulated base station:
// percentiles and elapsed times.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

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
