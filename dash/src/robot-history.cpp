// The ring of one robot's recent samples.
#include "robot-history.h"

namespace dash {

void RobotHistory::add(HistorySample sample, int64_t elapsedMs) {
  // The first sample is kept whatever the clock says. Time counts from the last kept sample: after
  // one at 1000, those before 1100 are dropped.
  if (sequence_ > 0 && elapsedMs < keptAtMs_ + kHistoryStepMs) return;
  keptAtMs_ = elapsedMs;
  sample.sequence = ++sequence_;
  if (ring_.empty()) ring_.resize(kCapacity);
  if (count_ < kCapacity) {
    ring_[(head_ + count_) % kCapacity] = sample;
    ++count_;
  } else {
    // The ring is full at 600 samples: the new one replaces the oldest, and head_ moves to the
    // next oldest.
    ring_[head_] = sample;
    head_ = (head_ + 1) % kCapacity;
  }
}

std::vector<HistorySample> RobotHistory::since(uint64_t afterSequence) const {
  std::vector<HistorySample> out;
  for (size_t i = 0; i < count_; ++i) {
    const HistorySample &s = ring_[(head_ + i) % kCapacity];
    if (s.sequence > afterSequence) out.push_back(s);
  }
  return out;
}

}  // namespace dash
