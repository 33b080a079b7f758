// Late requests, each held for its wait.
#include "late-requests.h"

namespace bridge {

std::vector<LateRequest> LateRequests::due(uint64_t nowUs) {
  std::vector<LateRequest> due;
  while (!held_.empty() && nowUs >= held_.front().takenUs + kLateHoldUs) {
    due.push_back(held_.front());
    held_.pop_front();
  }
  return due;
}

}  // namespace bridge
