// The link's counters and a robot's, as a test reads them: the size set and
// the call checked.
#pragma once

#include <gtest/gtest.h>

#include "quibolink.h"

namespace quibo::test {

inline QuiboLinkStats linkStats() {
  QuiboLinkStats s{};
  s.size = sizeof s;
  EXPECT_EQ(getLinkStats(&s), 0);
  return s;
}

inline QuiboRobotStats robotStats(int address) {
  QuiboRobotStats s{};
  s.size = sizeof s;
  EXPECT_EQ(getRobotStats(address, &s), 0);
  return s;
}

}  // namespace quibo::test
