// Writers that left the bus, told apart from writers that only seemed to
// leave because this bridge stood still: after a stall of its own, every
// writer's lease looks lapsed until it next writes. A writer that leaves
// within the grace after the stall is held: one that writes again meanwhile
// stays. At the grace's end the others count as gone where writers write
// all the time (stations, every second); where a writer may be silent for
// long (a commander), they count as present until they go once more
// (quibobus's watch tells when a lapsed writer is removed).
#pragma once

#include <dds/dds.h>

#include <cstdint>
#include <set>
#include <vector>

namespace bridge {

class LeavingWriters {
 public:
  enum class Silent { kGone, kPresent };
  explicit LeavingWriters(Silent silent) : silent_(silent) {}

  // Writers that leave before untilUs are held until then.
  void holdUntil(uint64_t untilUs) { holdUntilUs_ = untilUs; }
  // A liveliness change of writer at nowUs; the writers that are gone for
  // good by now come back from due().
  void changed(dds_instance_handle_t writer, bool alive, uint64_t nowUs);
  std::vector<dds_instance_handle_t> due(uint64_t nowUs);

 private:
  Silent silent_;
  uint64_t holdUntilUs_ = 0;
  std::set<dds_instance_handle_t> held_;  // gone within the grace, not back since
  std::vector<dds_instance_handle_t> gone_;
};

}  // namespace bridge
