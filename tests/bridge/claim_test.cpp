// The rule by which a starting bridge yields to a live station, and by which
// serving stations share out the robots that more than one claims.
#include "claim.h"

#include <gtest/gtest.h>

#include "robot-contests.h"

using bridge::Contest;
using bridge::KeptFor;
using bridge::StationClaim;

namespace {

// Checks the claim rules as pure functions on hand-made claims, with no bus and no clock.
// conflictWith is asked by a station that is still checking and returns the reason to yield, or an
// empty string; contestsOf is asked by a serving station and lists each disputed robot with who
// keeps it and why. Tables of cases fix the exact answers, and two tests ask both sides of a pair,
// since stations decide separately and must reach opposite verdicts.
constexpr int64_t kSecondUs = 1000 * 1000;

// A station started at startS seconds of the monotonic clock; guid: its GUID's
// last byte, the tie-break.
StationClaim claim(const char *name, const char *host, double startS, bool serving,
                   std::vector<int> robots, uint8_t guid, bool linkRuns = true) {
  StationClaim c;
  c.name = name;
  c.host = host;
  c.startUs = static_cast<int64_t>(startS * kSecondUs);
  c.serving = serving;
  c.linkRuns = linkRuns;
  // Cases that tie on start time are told apart by this byte; the smaller value wins.
  c.guid[15] = guid;
  c.robots = std::move(robots);
  return c;
}

// What one other station means for the checking station of the test; an empty conflict says that
// it may go on.
struct ClaimCase {
  const char *what;
  StationClaim other;
  std::string conflict;
};

TEST(StationClaims, OneStationPerRobotAndPerName) {
  // The cases are set around this start at 20 s and GUID byte 5. Starts of 18.5 and 21.5 count as
  // the same time, so the GUID decides, while 17 and 23 are far enough apart for the start to
  // decide. A station that already serves wins whatever its start, and a shared name conflicts
  // even with no robot in common.
  const StationClaim self = claim("lab-a", "pc-1", 20, false, {11, 22, 33}, 5, false);
  const ClaimCase cases[] = {
      {"no robot in common", claim("lab-b", "pc-2", 10, true, {12, 23}, 6), ""},
      {"serving one of them", claim("lab-b", "pc-2", 10, true, {40, 22, 11}, 6),
       "robot 11 is already served by station lab-b on host pc-2"},
      {"serving, even if it started later", claim("lab-b", "pc-2", 30, true, {33}, 6),
       "robot 33 is already served by station lab-b on host pc-2"},
      {"also checking, started first", claim("lab-b", "pc-2", 17, false, {22}, 6),
       "robot 22 is also claimed by station lab-b on host pc-2, which started first"},
      {"also checking, started later", claim("lab-b", "pc-2", 23, false, {22}, 4), ""},
      {"about the same start, smaller GUID", claim("lab-z", "pc-2", 21.5, false, {22}, 4),
       "robot 22 is also claimed by station lab-z on host pc-2, which started at the same time"},
      {"about the same start, larger GUID", claim("lab-0", "pc-2", 18.5, false, {22}, 6), ""},
      {"same name, no robot in common", claim("lab-a", "pc-9", 10, true, {99}, 6),
       "the station name lab-a is already used by station lab-a on host pc-9"},
      {"same name, still checking", claim("lab-a", "pc-9", 90, false, {}, 6),
       "the station name lab-a is already used by station lab-a on host pc-9"},
  };
  for (const ClaimCase &c : cases) {
    // The whole message is compared, so a change of its wording, or of which shared robot it
    // names, fails here too: robot 11 is expected although the other station lists 22 before it.
    EXPECT_EQ(bridge::conflictWith(self, c.other), c.conflict) << c.what;
  }
}

// Each pair shares robot 2 and starts at most half a second apart, which is within the span
// treated as the same time, so the GUID has to settle it whichever station was first.
TEST(StationClaims, OfTwoStationsCheckingAtOnceExactlyOneYields) {
  const StationClaim pairs[][2] = {
      {claim("lab-a", "pc-1", 5, false, {1, 2}, 1), claim("lab-b", "pc-2", 5.5, false, {2, 3}, 2)},
      {claim("lab-a", "pc-1", 5.5, false, {1, 2}, 1), claim("lab-b", "pc-2", 5, false, {2, 3}, 2)},
      {claim("lab-a", "pc-1", 5, false, {1, 2}, 1), claim("lab-b", "pc-2", 5, false, {2, 3}, 2)},
      // A link that starts early counts for nothing while both check.
      {claim("lab-a", "pc-1", 5, false, {1, 2}, 1, false),
       claim("lab-b", "pc-2", 5.5, false, {2, 3}, 2, true)},
      {claim("lab-b", "pc-1", 7, false, {1, 2}, 1), claim("lab-b", "pc-2", 7, false, {2, 3}, 2)},
  };
  for (const auto &pair : pairs) {
    const bool firstYields = !bridge::conflictWith(pair[0], pair[1]).empty();
    const bool secondYields = !bridge::conflictWith(pair[1], pair[0]).empty();
    if (pair[0].name == pair[1].name) {
      EXPECT_TRUE(firstYields && secondYields) << "a name used twice stops both";
    } else {
      // If neither yielded, both would go on to serve robot 2; if both did, nobody would.
      EXPECT_NE(firstYields, secondYields) << pair[0].name << " / " << pair[1].name;
    }
  }
}

// The contests expected when self is asked about all the others at once, in the order in which
// they must be returned.
struct ContestCase {
  const char *what;
  StationClaim self;
  std::vector<StationClaim> others;
  std::vector<Contest> contests;
};

TEST(StationClaims, OfServingStationsTheOneThatReachesTheRobotAndStartedFirstKeepsIt) {
  const StationClaim self = claim("lab-m", "pc-1", 20, true, {11, 22, 33}, 5);
  // The same station as self with its link down, for the cases where reaching the robot outweighs
  // an earlier start.
  const StationClaim lost = claim("lab-m", "pc-1", 20, true, {11, 22, 33}, 5, false);
  const StationClaim earlier = claim("lab-e", "pc-2", 10, true, {22, 40}, 6);
  const StationClaim later = claim("lab-l", "pc-3", 30, true, {33, 11}, 4);
  // The bool in a contest is true when self gives the robot up. Contests are expected in rising
  // order of robot, although the later station lists 33 before 11, and a robot claimed by several
  // others appears once, against the strongest of them: 33 goes to lab-f, started at 5, and not to
  // lab-l, started at 30.
  const ContestCase cases[] = {
      {"alone", self, {}, {}},
      {"one that started first",
       self,
       {earlier},
       {{22, "lab-e", "pc-2", true, KeptFor::kStartedFirst}}},
      {"one that started later",
       self,
       {later},
       {{11, "lab-l", "pc-3", false, KeptFor::kStartedFirst},
        {33, "lab-l", "pc-3", false, KeptFor::kStartedFirst}}},
      {"both",
       self,
       {later, earlier},
       {{11, "lab-l", "pc-3", false, KeptFor::kStartedFirst},
        {22, "lab-e", "pc-2", true, KeptFor::kStartedFirst},
        {33, "lab-l", "pc-3", false, KeptFor::kStartedFirst}}},
      {"a robot both claim: the first of them",
       self,
       {later, claim("lab-f", "pc-4", 5, true, {33}, 7)},
       {{11, "lab-l", "pc-3", false, KeptFor::kStartedFirst},
        {33, "lab-f", "pc-4", true, KeptFor::kStartedFirst}}},
      {"about the same start, smaller GUID",
       self,
       {claim("lab-z", "pc-5", 21, true, {11}, 1)},
       {{11, "lab-z", "pc-5", true, KeptFor::kGuid}}},
      {"about the same start, larger GUID",
       self,
       {claim("lab-a", "pc-5", 19, true, {11}, 9)},
       {{11, "lab-a", "pc-5", false, KeptFor::kGuid}}},
      {"one that started first, its link lost",
       self,
       {claim("lab-e", "pc-2", 10, true, {22}, 6, false)},
       {{22, "lab-e", "pc-2", false, KeptFor::kLinkRuns}}},
      {"this one's link lost: the later one that reaches the robot",
       lost,
       {later},
       {{11, "lab-l", "pc-3", true, KeptFor::kLinkRuns},
        {33, "lab-l", "pc-3", true, KeptFor::kLinkRuns}}},
      {"both links lost: the first to start",
       lost,
       {claim("lab-l", "pc-3", 30, true, {11}, 4, false)},
       {{11, "lab-l", "pc-3", false, KeptFor::kStartedFirst}}},
      {"one still checking counts not", self, {claim("lab-c", "pc-6", 1, false, {11}, 1)}, {}},
  };
  for (const ContestCase &c : cases) {
    EXPECT_EQ(bridge::contestsOf(c.self, c.others), c.contests) << c.what;
  }
}

// Each side of a contest computes the same keeper, also when it sees the
// other's start a little late (the network's delay), whatever their wall
// clocks say (they are not in a claim at all).
TEST(StationClaims, BothSidesOfAContestAgreeWhoKeepsTheRobot) {
  // The last row shows why a tie needs some width: with starts 10 and 11 and a delay of 0.3, a
  // sees a gap of 1.3 s and b one of 0.7 s. Both must still call it the same time and turn to the
  // GUID, or they could disagree.
  const struct {
    double aStart, bStart, delay;
    bool aRuns, bRuns;
  } cases[] = {{10, 20, 0.05, true, true},   {20, 10, 0.05, true, true},
               {10, 10.5, 0.05, true, true}, {10.5, 10, 0.05, true, true},
               {10, 20, 0.05, false, true},  {10, 20, 0.05, false, false},
               {10, 11, 0.3, true, true}};
  for (const auto &c : cases) {
    const StationClaim a = claim("a", "pc-1", c.aStart, true, {5}, 1, c.aRuns);
    const StationClaim b = claim("b", "pc-2", c.bStart, true, {5}, 2, c.bRuns);
    // Each sees the other's start late by the delay.
    StationClaim bSeenByA = b;
    // Just the copy that the other side sees is shifted; each station knows its own start exactly.
    bSeenByA.startUs += static_cast<int64_t>(c.delay * kSecondUs);
    StationClaim aSeenByB = a;
    aSeenByB.startUs += static_cast<int64_t>(c.delay * kSecondUs);
    // Both stations serve and claim robot 5, so each side has a contest to read at index 0.
    // Unequal flags mean that exactly one of them gives the robot up.
    EXPECT_NE(bridge::contestsOf(a, {bSeenByA})[0].yielded,
              bridge::contestsOf(b, {aSeenByB})[0].yielded)
        << c.aStart << " / " << c.bStart;
  }
}

TEST(StationClaims, RobotListsInRanges) {
  EXPECT_EQ(bridge::robotList({7}), "robot 7");
  // Neighbouring numbers fold into a range, even when there are just two of them, as 11-12 shows;
  // a number on its own stays as it is.
  EXPECT_EQ(bridge::robotList({3, 4, 5, 9, 11, 12}), "robots 3-5, 9, 11-12");
}

}  // namespace
