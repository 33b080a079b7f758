// The fleet's rules: which robots have tiles, their ages, moving or still,
// the alarms, the stations' life, and the plots' history.
#include "fleet.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dash;
using std::chrono::milliseconds;

namespace {

// Time is passed in and not waited for: the tests hand the fleet steady times counted from here,
// and wall times as separate millisecond numbers. The two need not agree, which shows which clock
// a rule goes by.
const TimePoint kStart = TimePoint{} + std::chrono::hours(1);
constexpr int kProximityKind = quibolink_msg_RobotState_Constants_REPORT_PROXIMITY;
constexpr int kGroundAmbient = quibolink_msg_RobotState_Constants_REPORT_GROUND_AMBIENT;
constexpr int kOdometryKind = quibolink_msg_RobotState_Constants_REPORT_ODOMETRY;

// Link state, holds and conflicts keep their defaults; a test that needs them sets them on the
// returned report.
StationReport station(const std::string &name, std::vector<int> robots, bool serving = true) {
  StationReport s;
  s.name = name;
  s.host = "pc";
  s.serving = serving;
  s.robots = std::move(robots);
  return s;
}

// A report whose robot had a report in `quality` percent of its reply slots
// (of 1000 so far), of the kind that brings the battery.
RobotReport report(int address, const std::string &stationName, double quality = 100,
                   int battery = 100, int steps = 0, int kind = kGroundAmbient) {
  RobotReport r;
  r.address = address;
  r.station = stationName;
  r.kind = kind;
  // Rounded, so that a product just under a whole number does not lose a report: 49.4 gives 494
  // reports and 506 lost replies.
  r.reports = static_cast<uint64_t>(std::lround(quality * 10));
  // The counters are unsigned, so quality must stay within 0 to 100; above that the subtraction
  // would wrap round.
  r.repliesLost = 1000 - r.reports;
  r.linkQuality = 100;  // the station's link as a whole: no measure of one robot
  r.battery = battery;
  r.leftSteps = steps;
  r.rightSteps = steps;
  r.reportedAtMs = 1000;
  return r;
}

// Addresses in the order the tiles are iterated, so comparing with a vector checks the order as
// well as which robots are shown.
std::vector<int> shown(const Fleet &fleet) {
  std::vector<int> addresses;
  for (const auto &[address, tile] : fleet.tiles()) addresses.push_back(address);
  return addresses;
}

TEST(Fleet, ShowsTheRobotsOfEveryLiveServingStation) {
  Fleet fleet;
  fleet.stationHeard(station("a", {1, 2}), 0);
  fleet.stationHeard(station("b", {3}), 0);
  // Listing a robot is not enough for a tile: the station must be serving too.
  fleet.stationHeard(station("checking", {4}, false), 0);  // in its claim window
  fleet.robotReported(report(9, "nobody"), kStart);        // no station lists it
  fleet.refresh(kStart, 0);
  EXPECT_EQ(shown(fleet), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(fleet.tiles().at(3).station, "b");

  fleet.stationGone("b", 5000);
  fleet.refresh(kStart + milliseconds(100), 0);
  EXPECT_EQ(shown(fleet), (std::vector<int>{1, 2}));
  // A station that has gone keeps its entry, with the wall time it left, although its tiles
  // disappear at the next refresh. Hearing it again sets that time back to 0.
  EXPECT_FALSE(fleet.stations().at("b").alive);
  EXPECT_EQ(fleet.stations().at("b").goneAtMs, 5000);

  // Back under the same name: live again.
  fleet.stationHeard(station("b", {3}), 6000);
  fleet.refresh(kStart + milliseconds(200), 0);
  EXPECT_EQ(shown(fleet), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(fleet.stations().at("b").goneAtMs, 0);
}

TEST(Fleet, AStationThatNeverServedLeavesNoTrace) {
  Fleet fleet;
  fleet.stationHeard(station("refused", {1}, false), 0);
  // Contrast with a station that served, whose entry stays for a while after it has gone.
  fleet.stationGone("refused", 100);
  EXPECT_FALSE(fleet.stations().contains("refused"));
}

// One report at kStart followed by a refresh silentFor later. alarms is compared as a whole mask,
// so an alarm too many fails the row just as a missing one does.
struct AlarmCase {
  const char *what;
  double quality;
  int battery;
  milliseconds silentFor;
  unsigned alarms;
  int ageTenths;
};

TEST(Fleet, RaisesEachAlarmAtItsThreshold) {
  // The rows lie on both sides of each threshold. Ages are cut, not rounded, to tenths (1990 ms
  // gives 19), and an age below half a second is given as 0, so 400 ms does not show as 4.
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
    // A new fleet for each row, because the low link alarm depends on what was shown before and
    // would carry over.
    Fleet fleet;
    fleet.stationHeard(station("a", {1}), 0);
    fleet.robotReported(report(1, "a", c.quality, c.battery), kStart);
    fleet.refresh(kStart + c.silentFor, 0);
    const Tile &tile = fleet.tiles().at(1);
    EXPECT_EQ(tile.alarms, c.alarms) << c.what;
    EXPECT_EQ(tile.ageTenths, c.ageTenths) << c.what;
    EXPECT_TRUE(tile.reported) << c.what;
  }
}

TEST(Fleet, ARobotThatNeverReportedIsSilentFromWhenItWasListed) {
  Fleet fleet;
  fleet.stationHeard(station("a", {1}), 0);
  // stationHeard is given no steady time, so the silence counts from this first refresh that sees
  // the robot listed: 1900 ms later there is no alarm, at 2000 ms there is.
  fleet.refresh(kStart, 0);
  EXPECT_EQ(fleet.tiles().at(1).alarms, 0u);
  EXPECT_FALSE(fleet.tiles().at(1).reported);
  // -1 stands for "not known", to be told from a real share of 0 %.
  EXPECT_EQ(fleet.tiles().at(1).quality, -1);
  fleet.refresh(kStart + milliseconds(1900), 0);
  EXPECT_EQ(fleet.tiles().at(1).alarms, 0u);
  fleet.refresh(kStart + milliseconds(2000), 0);
  EXPECT_EQ(fleet.tiles().at(1).alarms, kAlarmSilent);
  EXPECT_EQ(fleet.tiles().at(1).ageTenths, 20);
}

TEST(Fleet, ARobotListedByTwoLiveStationsIsClaimedTwice) {
  Fleet fleet;
  fleet.stationHeard(station("b", {1, 2}), 0);
  fleet.stationHeard(station("a", {1}), 0);
  fleet.robotReported(report(1, "b"), kStart);
  fleet.refresh(kStart, 0);
  const Tile &claimed = fleet.tiles().at(1);
  EXPECT_EQ(claimed.alarms, kAlarmClaimedTwice);
  // The claims are in order of name, not of arrival: "b" was heard first.
  EXPECT_EQ(claimed.claims, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(claimed.station, "b") << "the one whose report came";
  EXPECT_EQ(fleet.tiles().at(2).alarms, 0u);

  fleet.stationGone("a", 100);
  fleet.refresh(kStart + milliseconds(100), 0);
  EXPECT_EQ(fleet.tiles().at(1).alarms, 0u);
  // With a single claimant left the list is empty; it does not keep the remaining station's name.
  EXPECT_TRUE(fleet.tiles().at(1).claims.empty());
}

TEST(Fleet, AContestedRobotIsShownWithTheStationThatKeepsIt) {
  Fleet fleet;
  StationReport early = station("early", {1});
  // Each side of a conflict names the robot, the other station and whether it gives way itself.
  // Here "early" keeps robot 1.
  early.conflicts = {{1, "late", false}};
  StationReport late = station("late", {1});
  late.conflicts = {{1, "early", true}};  // it yields
  fleet.stationHeard(early, 0);
  fleet.stationHeard(late, 0);
  fleet.robotReported(report(1, "late"), kStart);  // the yielding one still reports it
  fleet.refresh(kStart, 0);
  // Who yields outweighs whose report came; the latter decides only when no conflict says
  // otherwise, as in the test before.
  EXPECT_EQ(fleet.tiles().at(1).station, "early");
  EXPECT_EQ(fleet.tiles().at(1).alarms, kAlarmClaimedTwice);
  EXPECT_EQ(fleet.tiles().at(1).claims, (std::vector<std::string>{"early", "late"}));
}

TEST(Fleet, ARobotMovesWhileItsWheelStepsChange) {
  Fleet fleet;
  fleet.stationHeard(station("a", {1}), 0);
  // Its first report of steps tells nothing: before it they were 0.
  fleet.robotReported(report(1, "a", 100, 100, 0, kProximityKind), kStart);
  // The steps go from 0 to 40, but this is the first report of the kind that carries them, so
  // there is no earlier value to compare with.
  fleet.robotReported(report(1, "a", 100, 100, 40, kOdometryKind), kStart);
  fleet.refresh(kStart, 0);
  EXPECT_FALSE(fleet.tiles().at(1).moving) << "one report tells nothing";
  fleet.robotReported(report(1, "a", 100, 100, 40, kOdometryKind), kStart + milliseconds(100));
  fleet.refresh(kStart + milliseconds(100), 0);
  EXPECT_FALSE(fleet.tiles().at(1).moving);
  // From 40 to 52 steps: this change at 200 ms starts the second during which the robot counts as
  // moving.
  fleet.robotReported(report(1, "a", 100, 100, 52, kOdometryKind), kStart + milliseconds(200));
  fleet.refresh(kStart + milliseconds(200), 0);
  EXPECT_TRUE(fleet.tiles().at(1).moving);
  fleet.robotReported(report(1, "a", 100, 100, 52, kOdometryKind), kStart + milliseconds(1100));
  fleet.refresh(kStart + milliseconds(1100), 0);
  EXPECT_TRUE(fleet.tiles().at(1).moving) << "within a second of the last change";
  // Exactly one second after the change at 200 ms, so the bound itself already counts as still.
  fleet.refresh(kStart + milliseconds(1200), 0);
  EXPECT_FALSE(fleet.tiles().at(1).moving);
}

TEST(Fleet, KeepsTheLastCommandSeenForARobot) {
  Fleet fleet;
  CommandReport command;
  command.address = 1;
  command.leftSpeed = 30;
  command.via = "command";
  fleet.commandSeen(command, kStart);
  // A command makes a record of the robot even though no station lists it; robot() returns null
  // for one without a record.
  ASSERT_NE(fleet.robot(1), nullptr);
  EXPECT_EQ(fleet.robot(1)->command, command);
  // Nobody lists it: forgotten after a minute.
  fleet.refresh(kStart + std::chrono::seconds(61), 0);
  EXPECT_EQ(fleet.robot(1), nullptr);
}

// A robot with `reports` reports and `lost` lost replies so far.
RobotReport counted(uint64_t reports, uint64_t lost, int kind = kGroundAmbient) {
  // The counters are running totals, so a test passes growing values, unless it means to show a
  // station that started again.
  RobotReport r = report(1, "a", 100, 100, 0, kind);
  r.reports = reports;
  r.repliesLost = lost;
  return r;
}

TEST(Fleet, LinkQualityIsTheShareOfTheRobotsOwnSlotsOverTheLastSeconds) {
  Fleet fleet;
  fleet.stationHeard(station("a", {1}), 0);
  // One robot of a hundred loses nine replies of ten: the station's link
  // quality says 96, its own slots 10 %.
  RobotReport lossy = counted(10, 90);
  lossy.linkQuality = 96;
  fleet.robotReported(lossy, kStart);
  fleet.refresh(kStart, 0);
  // 10 reports and 90 lost replies are 10 of 100 slots, which is 10 %. The link quality of 96
  // plays no part.
  EXPECT_EQ(fleet.tiles().at(1).quality, 10);
  EXPECT_EQ(fleet.tiles().at(1).alarms, kAlarmLowLink);

  // Then every slot brings a report: within the window, the old losses go.
  uint64_t reports = 10;
  TimePoint now = kStart;
  // Twelve seconds push the first losses out of the window. Over all counts the share would be
  // only 130 of 220, or 59 %, so the 100 expected below can come only from what changed within the
  // window.
  for (int second = 1; second <= 12; ++second) {
    now = kStart + std::chrono::seconds(second);
    reports += 10;
    fleet.robotReported(counted(reports, 90), now);
  }
  fleet.refresh(now, 0);
  EXPECT_EQ(fleet.tiles().at(1).quality, 100);
  EXPECT_EQ(fleet.tiles().at(1).alarms, 0u);
}

TEST(Fleet, TheLowLinkAlarmComesBelowHalfAndGoesFromSixtyPercent) {
  Fleet fleet;
  fleet.stationHeard(station("a", {1}), 0);
  // Each step: the percent of 100 slots a second with a report, for longer
  // than the window, so that the share shown is the step's; and the alarm.
  const struct {
    int percent;
    bool alarm;
  } steps[] = {{100, false}, {45, true},  {55, true}, {59, true},
               {60, false},  {55, false}, {49, true}};
  uint64_t reports = 0;
  uint64_t lost = 0;
  TimePoint now = kStart;
  for (const auto &step : steps) {
    // Eleven seconds a step, with a refresh in each, so that the alarm passes through the change
    // of share as it would on a running dashboard. The totals run on from step to step.
    for (int second = 0; second <= 10; ++second) {
      now += milliseconds(1000);
      reports += static_cast<uint64_t>(step.percent);
      lost += static_cast<uint64_t>(100 - step.percent);
      fleet.robotReported(counted(reports, lost), now);
      fleet.refresh(now, 0);
    }
    const Tile &tile = fleet.tiles().at(1);
    EXPECT_EQ(tile.quality, step.percent);
    // Between 50 and 60 % the alarm depends on where the share came from: 55 % keeps it after 45
    // %, but does not raise it after 60 %. Only this bit is compared.
    EXPECT_EQ((tile.alarms & kAlarmLowLink) != 0, step.alarm) << "at " << step.percent << " %";
  }
}

TEST(Fleet, AFieldShowsAndAlarmsOnlyOnceAReportOfItsKindCame) {
  Fleet fleet;
  fleet.stationHeard(station("a", {1}), 0);
  RobotReport first = counted(1, 0, kProximityKind);
  first.battery = 0;  // not read yet: the battery comes with the ambient ground report
  fleet.robotReported(first, kStart);
  fleet.refresh(kStart, 0);
  // The 0 in the report must not be taken for an empty battery: the field stays at -1 until a
  // report of the kind that brings it.
  EXPECT_EQ(fleet.tiles().at(1).battery, -1);
  EXPECT_FALSE(fleet.tiles().at(1).located);
  EXPECT_EQ(fleet.tiles().at(1).alarms, 0u) << "no battery alarm from a battery not reported";

  RobotReport battery = counted(2, 0, kGroundAmbient);
  battery.battery = 12;
  fleet.robotReported(battery, kStart + milliseconds(10));
  RobotReport odometry = counted(3, 0, kOdometryKind);
  odometry.battery = 12;
  odometry.odometry = {120, -40, 90};
  fleet.robotReported(odometry, kStart + milliseconds(20));
  fleet.refresh(kStart + milliseconds(20), 0);
  EXPECT_EQ(fleet.tiles().at(1).battery, 12);
  EXPECT_EQ(fleet.tiles().at(1).alarms, kAlarmLowBattery);
  EXPECT_TRUE(fleet.tiles().at(1).located);
  EXPECT_EQ(fleet.tiles().at(1).odometry, (std::array<int, 3>{120, -40, 90}));

  // Its station started again (the counters went down): nothing of before counts.
  fleet.robotReported(counted(1, 0, kProximityKind), kStart + milliseconds(30));
  // The reports went from 3 down to 1, which is taken as a restart. Battery and position are
  // unknown again until their own kinds of report come.
  fleet.refresh(kStart + milliseconds(30), 0);
  EXPECT_EQ(fleet.tiles().at(1).battery, -1);
  EXPECT_FALSE(fleet.tiles().at(1).located);
}

TEST(Fleet, AStationWhoseLinkIsDownForASecondIsOneAlarmAndAGoneOneLeavesAfterAMinute) {
  Fleet fleet;
  StationReport lost = station("a", {1, 2});
  lost.linkState = quibolink_msg_Station_Constants_LINK_LOST;
  fleet.stationHeard(lost, 0);
  // The time of the lost link starts at this refresh, not when the station was heard: the 0 given
  // to stationHeard does not appear in alarmSinceMs.
  fleet.refresh(kStart, 5000);
  EXPECT_EQ(fleet.stations().at("a").alarms, 0u) << "a link passes through other states";
  fleet.refresh(kStart + milliseconds(999), 5999);
  EXPECT_EQ(fleet.stations().at("a").alarms, 0u);
  fleet.refresh(kStart + milliseconds(1000), 6000);
  // Raised after exactly one second, yet dated from the refresh at 5000 that first saw the link
  // down, not from 6000 when the alarm came.
  EXPECT_EQ(fleet.stations().at("a").alarms, kStationLinkDown);
  EXPECT_EQ(fleet.stations().at("a").alarmSinceMs, 5000) << "since it was first told";

  StationReport back = station("a", {1, 2});
  back.linkState = quibolink_msg_Station_Constants_LINK_RUNNING;
  fleet.stationHeard(back, 7000);
  fleet.refresh(kStart + milliseconds(2000), 7000);
  EXPECT_EQ(fleet.stations().at("a").alarms, 0u);
  EXPECT_EQ(fleet.stations().at("a").alarmSinceMs, 0);

  fleet.stationGone("a", 8000);
  // Two clocks are at work: the alarm is dated with the wall time given to stationGone, while the
  // minute until the station is forgotten counts from this refresh on the steady clock.
  fleet.refresh(kStart + milliseconds(3000), 8000);
  EXPECT_EQ(fleet.stations().at("a").alarms, kStationGone);
  EXPECT_EQ(fleet.stations().at("a").alarmSinceMs, 8000);
  // The wall time is 0 in these two calls, so forgetting goes by the steady clock alone. The entry
  // is still there 1 ms before the limit and gone at it.
  fleet.refresh(kStart + milliseconds(3000) + kForgetGoneAfter - milliseconds(1), 0);
  EXPECT_TRUE(fleet.stations().contains("a"));
  fleet.refresh(kStart + milliseconds(3000) + kForgetGoneAfter, 0);
  EXPECT_FALSE(fleet.stations().contains("a")) << "gone a minute: off the page";
}

TEST(Fleet, AHoldShowsWhenItsStationListsItAndIsWrittenAgainWhenItDoesNot) {
  Fleet fleet;
  fleet.stationHeard(station("a", {1, 2}), 0);
  CommandReport lit;
  lit.address = 1;
  lit.leftSpeed = 50;
  lit.rightSpeed = 50;
  lit.green = 100;
  lit.via = "command";
  fleet.commandSeen(lit, kStart);
  // Seeing a hold also rewrites the robot's last command, but marks no tile as held: that takes
  // the station's own list.
  fleet.holdSeen(1, true, kStart, 4000);
  fleet.refresh(kStart, 0);
  EXPECT_FALSE(fleet.tiles().at(1).held) << "asked for, not yet kept";
  // Built from the command seen before the hold: the light stays at 100, while the wheels, the
  // source and the time are the hold's.
  CommandReport held = lit;
  held.leftSpeed = 0;
  held.rightSpeed = 0;
  held.via = "hold";
  held.seenAtMs = 4000;
  EXPECT_EQ(fleet.robot(1)->command, held) << "wheels 0, the rest as it was";

  const auto settle = milliseconds(3000);
  // The settle time runs from the hold seen at kStart: nothing is due at 2999 ms, robot 1 is due
  // at 3000.
  EXPECT_TRUE(fleet.holdsToWriteAgain(kStart + milliseconds(2999), settle).empty());
  EXPECT_EQ(fleet.holdsToWriteAgain(kStart + milliseconds(3000), settle), std::vector<int>{1})
      << "its station never listed it";
  // The call before is more than a query: by returning robot 1 it started its settle time afresh,
  // so one second later the robot is not due.
  EXPECT_TRUE(fleet.holdsToWriteAgain(kStart + milliseconds(4000), settle).empty())
      << "written again just now";

  // Its holds come apart from its Station, and stay with its next one.
  fleet.holdsHeard("a", {1});
  fleet.stationHeard(station("a", {1, 2}), 0);
  fleet.refresh(kStart + milliseconds(7000), 0);
  EXPECT_TRUE(fleet.tiles().at(1).held);
  EXPECT_FALSE(fleet.tiles().at(2).held);
  // The Station heard last had an empty list of its own, so this value can come only from
  // holdsHeard. Losing it here would make the hold look forgotten and have it written again.
  EXPECT_EQ(fleet.stations().at("a").report.held, std::vector<int>{1});
  // Six seconds after the last write, twice the settle time, so only the station's listing keeps
  // the robot out.
  EXPECT_TRUE(fleet.holdsToWriteAgain(kStart + milliseconds(9000), settle).empty());

  fleet.holdSeen(1, false, kStart + milliseconds(9000), 0);
  fleet.holdsHeard("a", {});
  fleet.refresh(kStart + milliseconds(9000), 0);
  // The station's list is empty again, just as with a lost hold; the release seen before is what
  // makes the difference.
  EXPECT_TRUE(fleet.holdsToWriteAgain(kStart + milliseconds(20000), settle).empty()) << "released";
}

// A robot as its station's summary tells it.
RobotSummaryReport summary(int address, int64_t msSinceReport, int share, unsigned alarms,
                           unsigned kinds) {
  RobotSummaryReport r;
  r.address = address;
  r.station = "a";
  r.reported = true;
  r.msSinceReport = msSinceReport;
  // Places the taking of the summary at wall time 50000: a report 700 ms old is dated 49300.
  r.reportedAtMs = 50000 - msSinceReport;
  r.replyShare = share;
  // Filled in whatever the kinds say, so that a test can check that the kinds, not the value,
  // decide whether a battery is shown.
  r.battery = 12;
  r.kinds = kinds;
  r.alarms = alarms;
  r.odometry = {120, -40, 90};
  return r;
}

// Tiles from the stations' summaries alone: the share of the robot's own
// slots, the alarms its station judged (the low link one held between its
// thresholds there), the fields of the kinds of report that came, and its
// age counted on from its station's count.
TEST(Fleet, SummariesGiveTilesTheirFieldsAlarmsAndAges) {
  Fleet fleet;
  fleet.stationHeard(station("a", {1, 2, 3}), 0);
  RobotSummaryReport lossy =
      summary(1, 700, 55, kAlarmLowLink, kKindProximity | kKindOdometry);  // no battery yet
  lossy.moving = true;
  fleet.robotSummarized(lossy, kStart);
  fleet.robotSummarized(summary(2, 2500, 100, kAlarmLowBattery, kKindGroundAmbient), kStart);
  RobotSummaryReport never;
  // reported and the kinds are left at their defaults: the station lists the robot but has nothing
  // from it yet.
  never.address = 3;
  never.station = "a";
  fleet.robotSummarized(never, kStart);
  fleet.refresh(kStart + milliseconds(100), 0);

  const Tile &one = fleet.tiles().at(1);
  EXPECT_TRUE(one.reported);
  EXPECT_EQ(one.quality, 55);
  // 55 % alone would not raise this alarm in a fleet that saw no lower share before, so it must
  // have come from the summary.
  EXPECT_EQ(one.alarms, kAlarmLowLink) << "as its station judged it";
  EXPECT_EQ(one.battery, -1) << "a battery not reported yet";
  // The station's 700 ms plus the 100 ms since the summary came are 800 ms, or 8 tenths.
  EXPECT_EQ(one.ageTenths, 8);
  EXPECT_TRUE(one.moving);
  EXPECT_TRUE(one.located);
  EXPECT_EQ(one.odometry, (std::array<int, 3>{120, -40, 90}));
  EXPECT_EQ(one.reportedAtMs, 50000 - 700);
  EXPECT_EQ(one.station, "a");
  const Tile &two = fleet.tiles().at(2);
  EXPECT_EQ(two.battery, 12);
  // The summary did not name the silent alarm. It is added here from the age: 2500 + 100 = 2600
  // ms, past the 2 s limit.
  EXPECT_EQ(two.alarms, kAlarmLowBattery | kAlarmSilent);
  EXPECT_EQ(two.ageTenths, 26);
  EXPECT_FALSE(two.moving);
  EXPECT_FALSE(two.located);
  const Tile &three = fleet.tiles().at(3);
  EXPECT_FALSE(three.reported);
  EXPECT_EQ(three.quality, -1);
  EXPECT_EQ(three.alarms, 0u) << "silent from its listing on, 0.1 s ago";
  EXPECT_TRUE(fleet.robot(1)->history.since(0).empty()) << "a summary is not a sample to plot";

  // The robot's full states (its plots open) feed its plots; its tile stays
  // its summary's, which the next one renews.
  fleet.robotReported(report(1, "a", 90, 90), kStart + milliseconds(150));
  fleet.refresh(kStart + milliseconds(200), 0);
  // The full state said 90 %, but it does not replace the summary's 55; it only adds the one
  // sample to the history.
  EXPECT_EQ(fleet.tiles().at(1).quality, 55);
  EXPECT_EQ(fleet.robot(1)->history.since(0).size(), 1u);
  fleet.robotSummarized(summary(1, 10, 62, 0, kKindGroundAmbient), kStart + milliseconds(200));
  fleet.refresh(kStart + milliseconds(3000), 0);
  EXPECT_EQ(fleet.tiles().at(1).quality, 62);
  // The station's 10 ms and the 2800 ms since make 2810 ms, past the limit again.
  EXPECT_EQ(fleet.tiles().at(1).alarms, kAlarmSilent) << "2.8 s since that summary's report";
  EXPECT_EQ(fleet.tiles().at(3).alarms, kAlarmSilent);
}

// A robot whose plots no page shows any more loses its history, so that
// they start afresh when it is watched again rather than across a gap.
TEST(Fleet, ARobotNoLongerWatchedLosesItsPlotsHistory) {
  Fleet fleet;
  fleet.stationHeard(station("a", {1, 2}), 0);
  fleet.setWatched({1, 2});
  fleet.robotReported(report(1, "a"), kStart);
  fleet.robotReported(report(2, "a"), kStart);
  // The new set replaces the old one. Robot 1 drops out and loses its sample, while robot 2 is in
  // both sets and keeps its own.
  fleet.setWatched({2});
  EXPECT_EQ(fleet.watched(), std::set<int>{2});
  EXPECT_TRUE(fleet.robot(1)->history.since(0).empty());
  EXPECT_EQ(fleet.robot(2)->history.since(0).size(), 1u);
}

TEST(RobotHistory, KeepsOneSampleEvery100MsForTheLastMinute) {
  RobotHistory history;
  for (int ms = 0; ms < 70000; ms += 20) {  // a robot reporting every 20 ms for 70 s
    HistorySample s;
    s.atMs = 1'000'000 + ms;
    // The second argument is the sample's time for the spacing and the minute; atMs is kept as
    // data, with a different starting point.
    history.add(s, ms);
  }
  const std::vector<HistorySample> all = history.since(0);
  // 3500 samples are added and one in five is kept, which makes 700; the last minute holds 600 of
  // them, from 10000 to 69900 ms.
  ASSERT_EQ(all.size(), 600u);
  EXPECT_EQ(all.front().atMs, 1'000'000 + 10000);
  EXPECT_EQ(all.back().atMs, 1'000'000 + 69900);
  for (size_t i = 1; i < all.size(); ++i) {
    EXPECT_EQ(all[i].atMs - all[i - 1].atMs, 100);
    // Samples dropped for coming too soon use up no sequence number, so a gap in the numbers would
    // mean a lost sample.
    EXPECT_EQ(all[i].sequence, all[i - 1].sequence + 1);
  }
  // since() leaves out the sample whose number it is given: after index 597 of 600 come 598 and
  // 599. With the last number nothing is left, so a reader can pass the last one it has and get
  // only what is new.
  EXPECT_EQ(history.since(all[597].sequence).size(), 2u);
  EXPECT_TRUE(history.since(history.lastSequence()).empty());
}

}  // namespace
