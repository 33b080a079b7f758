// Writers that left the bus, told apart from writers that only seemed to
// leave because this bridge stood still: after a stall of its own, every
// writer's lease looks lapsed until its next message arrives, so a writer
// that leaves within the grace after the stall counts as gone only if it
// has not come back by the grace's end.
#pragma once

#include <dds/dds.h>

#include <cstdint>
#include <set>
#include <vector>

namespace bridge {

class LeavingWriters {
 public:
  // Writers that leave before untilUs are held until then.
  void holdUntil(uint64_t untilUs) { holdUntilUs_ = untilUs; }
  // A liveliness change of writer at nowUs; the writers that are gone for
  // good by now come back from due().
  void changed(dds_instance_handle_t writer, bool alive, uint64_t nowUs);
  std::vector<dds_instance_handle_t> due(uint64_t nowUs);

 private:
  uint64_t holdUntilUs_ = 0;
  std::set<dds_instance_handle_t> held_;  // gone within the grace, not back since
  std::vector<dds_instance_handle_t> gone_;
};

}  // namespace bridge
