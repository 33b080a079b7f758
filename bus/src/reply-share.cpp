// The robot's reply slots over a window of marks.
#include "reply-share.h"

namespace bus {

void ReplyShare::add(TimePoint at, uint64_t reports, uint64_t repliesLost) {
  if (count_ > 0 && (reports < current_.reports || repliesLost < current_.lost)) count_ = 0;
  current_ = {at, reports, repliesLost};
  if (count_ > 0 && at - marks_[newest_].at < kMarkStep) return;
  newest_ = count_ == 0 ? 0 : (newest_ + 1) % kMarks;
  if (count_ < kMarks) ++count_;
  marks_[newest_] = current_;
}

double ReplyShare::percent() const {
  if (count_ == 0) return -1;
  // The oldest mark within the window.
  const Mark *base = &marks_[newest_];
  for (size_t back = 1; back < count_; ++back) {
    const Mark &m = marks_[(newest_ + kMarks - back) % kMarks];
    if (current_.at - m.at > kReplyWindow) break;
    base = &m;
  }
  uint64_t reports = current_.reports - base->reports;
  uint64_t lost = current_.lost - base->lost;
  if (reports + lost == 0) {  // nothing new within the window yet: all it has
    reports = current_.reports;
    lost = current_.lost;
  }
  if (reports + lost == 0) return -1;
  return 100.0 * static_cast<double>(reports) / static_cast<double>(reports + lost);
}

}  // namespace bus
