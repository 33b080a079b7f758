// The share of a robot's own reply slots that brought a report, over the
// last QUIBOBUS_REPLY_WINDOW_MS, from the two counters the library keeps of
// it (reports and replies lost since it joined its station's link, as its
// RobotState carries them), and the low link alarm that follows it: the
// bridge's FleetSummary and quibodash's page judge a robot by these alike.
// The link's own quality counts every exchange of the station, so that one
// robot losing most of its replies among a hundred hardly moves it: this
// counts the robot's slots alone.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "quibobus.h"

namespace bus {

inline constexpr auto kReplyWindow = std::chrono::milliseconds(QUIBOBUS_REPLY_WINDOW_MS);

class ReplyShare {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The counters as read at `at`. Counters that went down (its station
  // started again, or took the robot back) start the window afresh.
  void add(TimePoint at, uint64_t reports, uint64_t repliesLost);

  // Percent of its slots with a report over the window (since it joined,
  // while the window holds one mark alone); -1 before any counters.
  double percent() const;

 private:
  struct Mark {
    TimePoint at{};
    uint64_t reports = 0;
    uint64_t lost = 0;
  };
  // The latest counters, and marks of them a second apart at least: enough
  // for the window and a second more.
  static constexpr size_t kMarks = 12;
  static constexpr auto kMarkStep = std::chrono::seconds(1);
  Mark current_{};
  std::array<Mark, kMarks> marks_{};
  size_t newest_ = 0;  // of the marks
  size_t count_ = 0;
};

// The low link alarm after a share of `percent` (ReplyShare::percent(), -1
// for none yet), when it was `low` before: it comes below
// QUIBOBUS_LOW_LINK_PERCENT and goes at QUIBOBUS_LOW_LINK_CLEAR_PERCENT or
// above.
inline bool lowLinkAfter(bool low, double percent) {
  if (percent < 0) return false;
  if (percent < QUIBOBUS_LOW_LINK_PERCENT) return true;
  return percent >= QUIBOBUS_LOW_LINK_CLEAR_PERCENT ? false : low;
}

}  // namespace bus
