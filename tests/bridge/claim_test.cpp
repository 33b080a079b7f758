// The rule by which a starting bridge yields to a live station.
#include "claim.h"

#include <gtest/gtest.h>

#include "robot-contests.h"

using bridge::StationClaim;

namespace {

// One row of a table of claims: self is the station about to start, other one it finds on the bus.
// The tests here check the pairwise rule for starting stations, then the rule for stations already
// serving, and last how robot lists are worded. An empty conflict means that self may go on;
// otherwise the whole text must match.
struct ClaimCase {
  const char *what;
  StationClaim self;
  StationClaim other;
  std::string conflict;
};

TEST(StationClaims, OneStationPerRobotAndPerName) {
  // The number is the start time that orders stations, and the flag tells whether the station
  // already serves or is still checking.
  const StationClaim self{"lab-a", "pc-1", 2000, false, {11, 22, 33}};
  // Serving outweighs the start time: a station that started at 3000 still wins against self at
  // 2000. Of several shared robots, the text names the first in self's order, so 11 is reported
  // although the other lists 22 before it. An equal name is a conflict whatever the start, the
  // flag or the robots.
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
  // The first pair is decided by start, 5 before 7, so lab-b yields. The second has equal starts
  // and falls back to the smaller name, so lab-b yields again. In the third neither start nor name
  // can decide.
  const StationClaim pairs[][2] = {
      {{"lab-a", "pc-1", 5, false, {1, 2}}, {"lab-b", "pc-2", 7, false, {2, 3}}},
      {{"lab-a", "pc-1", 7, false, {1, 2}}, {"lab-b", "pc-2", 7, false, {2, 3}}},
      {{"lab-b", "pc-1", 7, false, {1, 2}}, {"lab-b", "pc-2", 7, false, {2, 3}}},
  };
  // The rule is asked from both sides, as two bridges would do without a referee. If both answers
  // were empty, both would serve robot 2; if neither were, nobody would.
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

// An expected contest holds the robot, the other station's name and host, and whether self yields
// the robot to it.
struct ContestCase {
  const char *what;
  std::vector<StationClaim> others;
  std::vector<bridge::Contest> contests;
};

TEST(StationClaims, OfServingStationsTheFirstToStartKeepsARobotThatBothClaim) {
  const StationClaim self{"lab-m", "pc-1", 2000, true, {11, 22, 33}};
  const StationClaim earlier{"lab-e", "pc-2", 1000, true, {22, 40}};
  const StationClaim later{"lab-l", "pc-3", 3000, true, {33, 11}};
  // Contests come in the order of self's robots, not of the others: the later station lists 33
  // before 11, yet 11 is reported first. Robot 33, claimed by stations started at 3000 and 500,
  // appears once, with the one from 500, to which self at 2000 yields.
  const ContestCase cases[] = {
      {"alone", {}, {}},
      {"one that started first", {earlier}, {{22, "lab-e", "pc-2", true}}},
      {"one that started later",
       {later},
       {{11, "lab-l", "pc-3", false}, {33, "lab-l", "pc-3", false}}},
      {"both",
       {later, earlier},
       {{11, "lab-l", "pc-3", false}, {22, "lab-e", "pc-2", true}, {33, "lab-l", "pc-3", false}}},
      {"a robot both claim: the first of them",
       {later, {"lab-f", "pc-4", 500, true, {33}}},
       {{11, "lab-l", "pc-3", false}, {33, "lab-f", "pc-4", true}}},
      {"same start, smaller name",
       {{"lab-a", "pc-5", 2000, true, {11}}},
       {{11, "lab-a", "pc-5", true}}},
      {"one still checking counts not", {{"lab-c", "pc-6", 1, false, {11}}}, {}},
  };
  for (const ContestCase &c : cases) {
    EXPECT_EQ(bridge::contestsOf(self, c.others), c.contests) << c.what;
  }
  // Each side computes the same keeper.
  const StationClaim a{"a", "pc-1", 10, true, {5}};
  // With starts 10 and 20, a keeps robot 5 and b yields it, so the two flags must differ.
  const StationClaim b{"b", "pc-2", 20, true, {5}};
  EXPECT_NE(bridge::contestsOf(a, {b})[0].yielded, bridge::contestsOf(b, {a})[0].yielded);
}

// Neighbouring numbers join into a range even when there are only two, as 11 and 12 do, and a
// single robot takes the singular word.
TEST(StationClaims, RobotListsInRanges) {
  EXPECT_EQ(bridge::robotList({7}), "robot 7");
  EXPECT_EQ(bridge::robotList({3, 4, 5, 9, 11, 12}), "robots 3-5, 9, 11-12");
}

}  // namespace
