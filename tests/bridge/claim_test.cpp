// The rule by which a starting bridge yields to a live station.
#include "claim.h"

#include <gtest/gtest.h>

using bridge::StationClaim;

namespace {

struct ClaimCase {
  const char *what;
  StationClaim self;
  StationClaim other;
  std::string conflict;
};

TEST(StationClaims, OneStationPerRobotAndPerName) {
  const StationClaim self{"lab-a", "pc-1", 2000, false, {11, 22, 33}};
  const ClaimCase cases[] = {
      {"no robot in common", self, {"lab-b", "pc-2", 1000, true, {12, 23}}, ""},
      {"serving one of them",
       self,
       {"lab-b", "pc-2", 1000, true, {40, 22, 11}},
       "robot 11 is already served by station lab-b on host pc-2"},
      {"serving, even if it started later",
       self,
       {"lab-b", "pc-2", 3000, true, {33}},
       "robot 33 is already served by station lab-b on host pc-2"},
      {"also checking, started first",
       self,
       {"lab-b", "pc-2", 1000, false, {22}},
       "robot 22 is also claimed by station lab-b on host pc-2, which started first"},
      {"also checking, started later", self, {"lab-b", "pc-2", 3000, false, {22}}, ""},
      {"same start, smaller name",
       self,
       {"lab-0", "pc-2", 2000, false, {22}},
       "robot 22 is also claimed by station lab-0 on host pc-2, which started first"},
      {"same start, larger name", self, {"lab-z", "pc-2", 2000, false, {22}}, ""},
      {"same name, no robot in common",
       self,
       {"lab-a", "pc-9", 1000, true, {99}},
       "the station name lab-a is already used by station lab-a on host pc-9"},
      {"same name, still checking",
       self,
       {"lab-a", "pc-9", 9000, false, {}},
       "the station name lab-a is already used by station lab-a on host pc-9"},
  };
  for (const ClaimCase &c : cases) {
    EXPECT_EQ(bridge::conflictWith(c.self, c.other), c.conflict) << c.what;
  }
}

TEST(StationClaims, OfTwoStationsCheckingAtOnceExactlyOneYields) {
  const StationClaim pairs[][2] = {
      {{"lab-a", "pc-1", 5, false, {1, 2}}, {"lab-b", "pc-2", 7, false, {2, 3}}},
      {{"lab-a", "pc-1", 7, false, {1, 2}}, {"lab-b", "pc-2", 7, false, {2, 3}}},
      {{"lab-b", "pc-1", 7, false, {1, 2}}, {"lab-b", "pc-2", 7, false, {2, 3}}},
  };
  for (const auto &pair : pairs) {
    const bool firstYields = !bridge::conflictWith(pair[0], pair[1]).empty();
    const bool secondYields = !bridge::conflictWith(pair[1], pair[0]).empty();
    if (pair[0].name == pair[1].name) {
      EXPECT_TRUE(firstYields && secondYields) << "a name used twice stops both";
    } else {
      EXPECT_NE(firstYields, secondYields) << pair[0].name << " / " << pair[1].name;
    }
  }
}

}  // namespace
