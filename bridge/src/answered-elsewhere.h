// The requests that other stations have answered, as their results pass on
// the bus: a bridge answers none of them, so that a request gets one answer
// also when two stations both had it (one stalled, or a split that healed).
// The latest kRemembered ids are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_set>

namespace bridge {

class AnsweredElsewhere {
 public:
  static constexpr size_t kRemembered = 2 * 8192;

  void heard(uint64_t requestId);
  bool contains(uint64_t requestId) const { return ids_.contains(requestId); }

 private:
  std::unordered_set<uint64_t> ids_;
  std::deque<uint64_t> order_;  // oldest first
};

}  // namespace bridge
