// Formatting of sizes and times.
#include "human-units.h"

#include <ctime>

namespace bag {

// Formats byte counts and times for display. Both time functions go through timeText, which
// converts whole seconds to local time.
std::string bytesText(uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  static constexpr const char *kUnits[] = {"kB", "MB", "GB", "TB"};
  double v = static_cast<double>(bytes) / 1000;
  int unit = 0;
  // 2500000 starts as 2500 kB and becomes 2.5 MB. TB is the last unit, so larger values just grow.
  while (v >= 1000 && unit < 3) {
    v /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", v, kUnits[unit]);
  return text;
}

namespace {

std::string timeText(uint64_t ns, const char *format) {
  const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace

std::string localTimeText(uint64_t ns) {
  char millis[8];
  // timeText drops the fraction, so the milliseconds are added here, cut and not rounded:
  // 1123456789 ns gives ".123".
  std::snprintf(millis, sizeof millis, ".%03u", static_cast<unsigned>(ns / 1000000 % 1000));
  return timeText(ns, "%Y-%m-%d %H:%M:%S") + millis + timeText(ns, " %z");
}

std::string fileTimeText(uint64_t ns) { return timeText(ns, "%Y%m%d-%H%M%S"); }

}  // namespace bag
