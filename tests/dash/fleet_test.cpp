// The fleet's rules: which robots have tiles, their ages, moving or still,
// the alarms, the stations' life, and the plots' history.
#include "fleet.h"

#include <gtest/gtest.h>

using namespace dash;
using std::chrono::milliseconds;

namespace {

const TimePoint kStart = TimePoint{} + std::chrono::hours(1);

StationReport station(const std::string &name, std::vector<int> robots, bool serving = true) {
  StationReport s;
  s.name = name;
  s.host = "pc";
  s.serving = serving;
  s.robots = std::move(robots);
  return s;
}

RobotReport report(int address, const std::string &stationName, double quality = 100,
                   int battery = 100, int steps = 0) {
  RobotReport r;
  r.address = address;
  r.station = stationName;
  r.linkQuality = quality;
  r.battery = battery;
  r.leftSteps = steps;
  r.rightSteps = steps;
  r.reportedAtMs = 1000;
  return r;
}

std::vector<int> shown(const Fleet &fleet) {
  std::vector<int> addresses;
  for (const auto &[address, tile] : fleet.tiles()) addresses.push_back(address);
  return addresses;
}

TEST(Fleet, ShowsTheRobotsOfEveryLiveServingStation) {
  Fleet fleet;
  fleet.stationHeard(station("a", {1, 2}), 0);
  fleet.stationHeard(station("b", {3}), 0);
  fleet.stationHeard(station("checking", {4}, false), 0);  // in its claim window
  fleet.robotReported(report(9, "nobody"), kStart);        // no station lists it
  fleet.refresh(kStart);
  EXPECT_EQ(shown(fleet), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(fleet.tiles().at(3).station, "b");

  fleet.stationGone("b", 5000);
  fleet.refresh(kStart + milliseconds(100));
  EXPECT_EQ(shown(fleet), (std::vector<int>{1, 2}));
  EXPECT_FALSE(fleet.stations().at("b").alive);
  EXPECT_EQ(fleet.stations().at("b").goneAtMs, 5000);

  // Back under the same name: live again.
  fleet.stationHeard(station("b", {3}), 6000);
  fleet.refresh(kStart + milliseconds(200));
  EXPECT_EQ(shown(fleet), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(fleet.stations().at("b").goneAtMs, 0);
}

TEST(Fleet, AStationThatNeverServedLeavesNoTrace) {
  Fleet fleet;
  fleet.stationHeard(station("refused", {1}, false), 0);
  fleet.stationGone("refused", 100);
  EXPECT_FALSE(fleet.stations().contains("refused"));
}

struct AlarmCase {
  const char *what;
  double quality;
  int battery;
  milliseconds silentFor;
  unsigned alarms;
  int ageTenths;
};

TEST(Fleet, RaisesEachAlarmAtItsThreshold) {
  const AlarmCase cases[] = {
      {"all well", 100, 100, milliseconds(0), 0, 0},
      {"link quality 50 % is no alarm", 50, 100, milliseconds(0), 0, 0},
      {"link quality below 50 %", 49.4, 100, milliseconds(0), kAlarmLowLink, 0},
      {"battery 20 % is no alarm", 100, 20, milliseconds(0), 0, 0},
      {"battery below 20 %", 100, 19, milliseconds(0), kAlarmLowBattery, 0},
      {"a report 0.4 s ago is fresh", 100, 100, milliseconds(400), 0, 0},
      {"0.5 s: the age shows", 100, 100, milliseconds(500), 0, 5},
      {"1.99 s: no alarm yet", 100, 100, milliseconds(1990), 0, 19},
      {"2 s without a report", 100, 100, milliseconds(2000), kAlarmSilent, 20},
      {"all at once", 10, 5, milliseconds(3000), kAlarmLowLink | kAlarmLowBattery | kAlarmSilent,
       30},
  };
  for (const AlarmCase &c : cases) {
    Fleet fleet;
    fleet.stationHeard(station("a", {1}), 0);
    fleet.robotReported(report(1, "a", c.quality, c.battery), kStart);
    fleet.refresh(kStart + c.silentFor);
    const Tile &tile = fleet.tiles().at(1);
    EXPECT_EQ(tile.alarms, c.alarms) << c.what;
    EXPECT_EQ(tile.ageTenths, c.ageTenths) << c.what;
    EXPECT_TRUE(tile.reported) << c.what;
  }
}

TEST(Fleet, ARobotThatNeverReportedIsSilentFromWhenItWasListed) {
  Fleet fleet;
  fleet.stationHeard(station("a", {1}), 0);
  fleet.refresh(kStart);
  EXPECT_EQ(fleet.tiles().at(1).alarms, 0u);
  EXPECT_FALSE(fleet.tiles().at(1).reported);
  EXPECT_EQ(fleet.tiles().at(1).quality, -1);
  fleet.refresh(kStart + milliseconds(1900));
  EXPECT_EQ(fleet.tiles().at(1).alarms, 0u);
  fleet.refresh(kStart + milliseconds(2000));
  EXPECT_EQ(fleet.tiles().at(1).alarms, kAlarmSilent);
  EXPECT_EQ(fleet.tiles().at(1).ageTenths, 20);
}

TEST(Fleet, ARobotListedByTwoLiveStationsIsClaimedTwice) {
  Fleet fleet;
  fleet.stationHeard(station("b", {1, 2}), 0);
  fleet.stationHeard(station("a", {1}), 0);
  fleet.robotReported(report(1, "b"), kStart);
  fleet.refresh(kStart);
  const Tile &claimed = fleet.tiles().at(1);
  EXPECT_EQ(claimed.alarms, kAlarmClaimedTwice);
  EXPECT_EQ(claimed.claims, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(claimed.station, "b") << "the one whose report came";
  EXPECT_EQ(fleet.tiles().at(2).alarms, 0u);

  fleet.stationGone("a", 100);
  fleet.refresh(kStart + milliseconds(100));
  EXPECT_EQ(fleet.tiles().at(1).alarms, 0u);
  EXPECT_TRUE(fleet.tiles().at(1).claims.empty());
}

TEST(Fleet, AContestedRobotIsShownWithTheStationThatKeepsIt) {
  Fleet fleet;
  StationReport early = station("early", {1});
  early.conflicts = {{1, "late", false}};
  StationReport late = station("late", {1});
  late.conflicts = {{1, "early", true}};  // it yields
  fleet.stationHeard(early, 0);
  fleet.stationHeard(late, 0);
  fleet.robotReported(report(1, "late"), kStart);  // the yielding one still reports it
  fleet.refresh(kStart);
  EXPECT_EQ(fleet.tiles().at(1).station, "early");
  EXPECT_EQ(fleet.tiles().at(1).alarms, kAlarmClaimedTwice);
  EXPECT_EQ(fleet.tiles().at(1).claims, (std::vector<std::string>{"early", "late"}));
}

TEST(Fleet, ARobotMovesWhileItsWheelStepsChange) {
  Fleet fleet;
  fleet.stationHeard(station("a", {1}), 0);
  fleet.robotReported(report(1, "a", 100, 100, 0), kStart);
  fleet.refresh(kStart);
  EXPECT_FALSE(fleet.tiles().at(1).moving) << "one report tells nothing";
  fleet.robotReported(report(1, "a", 100, 100, 0), kStart + milliseconds(100));
  fleet.refresh(kStart + milliseconds(100));
  EXPECT_FALSE(fleet.tiles().at(1).moving);
  fleet.robotReported(report(1, "a", 100, 100, 12), kStart + milliseconds(200));
  fleet.refresh(kStart + milliseconds(200));
  EXPECT_TRUE(fleet.tiles().at(1).moving);
  fleet.robotReported(report(1, "a", 100, 100, 12), kStart + milliseconds(1100));
  fleet.refresh(kStart + milliseconds(1100));
  EXPECT_TRUE(fleet.tiles().at(1).moving) << "within a second of the last change";
  fleet.refresh(kStart + milliseconds(1200));
  EXPECT_FALSE(fleet.tiles().at(1).moving);
}

TEST(Fleet, KeepsTheLastCommandSeenForARobot) {
  Fleet fleet;
  CommandReport command;
  command.address = 1;
  command.leftSpeed = 30;
  command.via = "command";
  fleet.commandSeen(command, kStart);
  ASSERT_NE(fleet.robot(1), nullptr);
  EXPECT_EQ(fleet.robot(1)->command, command);
  // Nobody lists it: forgotten after a minute.
  fleet.refresh(kStart + std::chrono::seconds(61));
  EXPECT_EQ(fleet.robot(1), nullptr);
}

TEST(RobotHistory, KeepsOneSampleEvery100MsForTheLastMinute) {
  RobotHistory history;
  for (int ms = 0; ms < 70000; ms += 20) {  // a robot reporting every 20 ms for 70 s
    HistorySample s;
    s.atMs = 1'000'000 + ms;
    history.add(s, ms);
  }
  const std::vector<HistorySample> all = history.since(0);
  ASSERT_EQ(all.size(), 600u);
  EXPECT_EQ(all.front().atMs, 1'000'000 + 10000);
  EXPECT_EQ(all.back().atMs, 1'000'000 + 69900);
  for (size_t i = 1; i < all.size(); ++i) {
    EXPECT_EQ(all[i].atMs - all[i - 1].atMs, 100);
    EXPECT_EQ(all[i].sequence, all[i - 1].sequence + 1);
  }
  EXPECT_EQ(history.since(all[597].sequence).size(), 2u);
  EXPECT_TRUE(history.since(history.lastSequence()).empty());
}

RobotSummaryReport summary(int address, int64_t msSinceReport, double quality, int battery,
                           bool moving) {
  RobotSummaryReport r;
  r.address = address;
  r.station = "a";
  r.msSinceReport = msSinceReport;
  r.linkQuality = quality;
  r.battery = battery;
  r.moving = moving;
  return r;
}

// A tile from the station's summaries alone, its age counted back from when
// the summary came, on the dashboard's own clocks; a full state that came
// since is not overwritten by an older summary.
TEST(Fleet, SummariesGiveTilesTheirFieldsAndAges) {
  Fleet fleet;
  fleet.stationHeard(station("a", {1, 2}), 0);
  fleet.robotSummarized(summary(1, 700, 40.4, 15, true), kStart, 50000);
  fleet.robotSummarized(summary(2, 2500, 99, 80, false), kStart, 50000);
  fleet.refresh(kStart + milliseconds(100));
  const Tile one = fleet.tiles().at(1);
  EXPECT_EQ(one.quality, 40);
  EXPECT_EQ(one.battery, 15);
  EXPECT_EQ(one.ageTenths, 8);
  EXPECT_TRUE(one.moving);
  EXPECT_EQ(one.reportedAtMs, 50000 - 700);
  EXPECT_EQ(one.alarms, kAlarmLowLink | kAlarmLowBattery);
  const Tile two = fleet.tiles().at(2);
  EXPECT_FALSE(two.moving);
  EXPECT_EQ(two.alarms, kAlarmSilent);
  EXPECT_TRUE(fleet.robot(2)->history.since(0).empty()) << "a summary is not a sample to plot";

  fleet.robotReported(report(1, "a", 90, 90), kStart + milliseconds(200));
  fleet.robotSummarized(summary(1, 300, 20, 20, false), kStart + milliseconds(250), 50250);
  fleet.refresh(kStart + milliseconds(250));
  EXPECT_EQ(fleet.tiles().at(1).quality, 90) << "an older summary overwrote a newer state";
  fleet.robotSummarized(summary(1, 10, 20, 20, false), kStart + milliseconds(300), 50300);
  fleet.refresh(kStart + milliseconds(300));
  EXPECT_EQ(fleet.tiles().at(1).quality, 20);
  EXPECT_EQ(fleet.tiles().at(1).battery, 20);
}

}  // namespace
