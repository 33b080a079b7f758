// A robot's last minute of readings for the plots: one sample per 100 ms at
// most, in a ring that holds 60 s of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dash {

struct HistorySample {
  uint64_t sequence = 0;  // numbers the samples kept, from 1
  int64_t atMs = 0;       // wall clock of the report
  uint8_t kinds = 0;      // the kinds of report that had come by then (kindBit() of fleet.h)
  std::array<int16_t, 8> proximity{};
  std::array<int16_t, 4> ground{};
  std::array<int16_t, 3> acceleration{};
  int16_t battery = 0;
  float quality = 0;  // percent of its reply slots with a report (ReplyShare); -1 before any
};

inline constexpr int kHistorySeconds = 60;
inline constexpr int64_t kHistoryStepMs = 100;

class RobotHistory {
 public:
  // Keeps the sample unless one was kept less than kHistoryStepMs of the
  // arrival clock (elapsedMs, monotonic) before it; gives it its sequence.
  void add(HistorySample sample, int64_t elapsedMs);

  // The samples kept after the one numbered afterSequence (0: all), oldest
  // first.
  std::vector<HistorySample> since(uint64_t afterSequence) const;

  uint64_t lastSequence() const { return sequence_; }

 private:
  static constexpr size_t kCapacity = kHistorySeconds * 1000 / kHistoryStepMs;
  std::vector<HistorySample> ring_;  // kCapacity once the first sample came
  size_t head_ = 0;                  // the oldest
  size_t count_ = 0;
  uint64_t sequence_ = 0;
  int64_t keptAtMs_ = 0;
};

}  // namespace dash
