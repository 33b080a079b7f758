// Other stations' answers, the latest ones.
#include "answered-elsewhere.h"

namespace bridge {

void AnsweredElsewhere::heard(uint64_t requestId) {
  if (!ids_.insert(requestId).second) return;
  order_.push_back(requestId);
  if (order_.size() > kRemembered) {
    ids_.erase(order_.front());
    order_.pop_front();
  }
}

}  // namespace bridge
