// Each writer's clock offset, learnt from the samples taken in time.
#include "source-clocks.h"

#include <algorithm>

namespace bus {

void SourceClocks::observe(dds_instance_handle_t writer, int64_t sourceNs, int64_t takenNs,
                           bool timely) {
  if (!timely) return;
  Offset &o = writers_[writer];
  if (o.current == INT64_MAX && o.previous == INT64_MAX) o.windowStartNs = takenNs;
  if (takenNs - o.windowStartNs >= kWindowNs) {
    // Two windows on (a writer silent for long) nothing of the old is kept.
    o.previous = takenNs - o.windowStartNs >= 2 * kWindowNs ? INT64_MAX : o.current;
    o.current = INT64_MAX;
    o.windowStartNs = takenNs;
  }
  o.current = std::min(o.current, takenNs - sourceNs);
}

int64_t SourceClocks::onReaderClock(dds_instance_handle_t writer, int64_t sourceNs,
                                    int64_t takenNs) const {
  const auto off = [](int64_t ns) { return ns > kTrustedSkewNs || ns < -kTrustedSkewNs; };
  const auto it = writers_.find(writer);
  if (it != writers_.end()) {
    const int64_t offset = std::min(it->second.current, it->second.previous);
    if (offset != INT64_MAX) return off(offset) ? sourceNs + offset : sourceNs;
  }
  return off(takenNs - sourceNs) ? takenNs : sourceNs;
}

}  // namespace bus
