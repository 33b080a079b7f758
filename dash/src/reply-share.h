// The share of a robot's own reply slots that brought a report, over the
// last kReplyWindow, from the two counters each of its states carries
// (reports and replies lost since it joined its station's link). The link's
// own quality counts every exchange of the station, so that one robot losing
// most of its replies among a hundred hardly moves it: this counts the
// robot's slots alone.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace dash {

inline constexpr auto kReplyWindow = std::chrono::seconds(10);

class ReplyShare {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // A state's counters, arrived at `at`. Counters that went down (its
  // station started again) start the window afresh.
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

}  // namespace dash
