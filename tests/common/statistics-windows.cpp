// The statistics windows' length for the test programs that link this in,
// in place of the library's own (a weak definition there).
#include "statistics-windows.h"

namespace quibo::test {

std::atomic<uint64_t> statisticsWindowForTestsUs{kStatisticsWindowUs};

}  // namespace quibo::test

uint64_t statisticsWindowLengthUs() {
  return quibo::test::statisticsWindowForTestsUs.load(std::memory_order_relaxed);
}
