// Writers that left, held over the grace that follows a stall.
#include "leaving-writers.h"

namespace bridge {

void LeavingWriters::changed(dds_instance_handle_t writer, bool alive, uint64_t nowUs) {
  if (alive) {
    held_.erase(writer);
  } else if (nowUs < holdUntilUs_) {
    held_.insert(writer);
  } else {
    held_.erase(writer);
    gone_.push_back(writer);
  }
}

std::vector<dds_instance_handle_t> LeavingWriters::due(uint64_t nowUs) {
  if (nowUs >= holdUntilUs_) {
    if (silent_ == Silent::kGone) gone_.insert(gone_.end(), held_.begin(), held_.end());
    held_.clear();
  }
  std::vector<dds_instance_handle_t> due;
  due.swap(gone_);
  return due;
}

}  // namespace bridge
