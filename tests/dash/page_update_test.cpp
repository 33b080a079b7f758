// A page's updates: the first carries everything, later ones only what
// changed, nothing at all when nothing did; every one is valid JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "page-update.h"

using namespace dash;
using nlohmann::json;
using std::chrono::milliseconds;

namespace {

// Feeds hand-made reports into a Fleet and checks the JSON that composeUpdate makes of it. Reports
// go into fleet_, refresh is run at a time the test moves by hand, and view_ remembers what its
// page was already sent, so composing an update also uses it up. That is why tests that look at a
// change first call next() once, to take the full opening update. Time comes in two forms: now_
// drives ages and alarm delays, plain milliseconds are the stamps the page gets. The last test
// covers the messages that need no fleet.
const TimePoint kStart = TimePoint{} + std::chrono::hours(1);

// Each test starts with a new fixture: one station and two robots, refreshed at kStart, and a view
// that has been sent nothing. The first next() therefore returns the full picture.
class PageUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    StationReport a;
    a.name = "lab-a";
    a.host = "pc-7";
    a.serving = true;
    a.linkState = 2;
    a.robots = {1, 2};
    // Reaches the page as 250.0, which shows that the rate is rounded on its way there.
    a.counters.exchangeRate = 249.96;
    stationA_ = a;
    fleet_.stationHeard(a, 5000);
    fleet_.robotReported(robot(1, 98.6, 1000), now_);
    fleet_.robotReported(robot(2, 100, 1000), now_);
    fleet_.refresh(now_, 0);
  }

  // quality: the percent of its 1000 slots so far with a report.
  static RobotReport robot(int address, double quality, int64_t atMs,
                           int kind = quibolink_msg_RobotState_Constants_REPORT_GROUND_AMBIENT) {
    RobotReport r;
    r.address = address;
    r.station = "lab-a";
    r.kind = kind;
    // For 98.6 this gives 986 reports and 14 lost, so the share is 98.6 again. lround keeps a
    // product that lands just under a whole number from losing a report.
    r.reports = static_cast<uint64_t>(std::lround(quality * 10));
    r.repliesLost = 1000 - r.reports;
    r.battery = 90;
    r.reportedAtMs = atMs;
    // Proximity and odometry are filled in whatever the kind, but the fleet goes by the kind:
    // after a ground-ambient report the samples still hold null for proximity, and the robot has
    // no pose.
    r.proximity = {1, 2, 3, 4, 5, 6, 7, 8};
    r.odometry = {101, -52, 44};
    return r;
  }

  // The next update, parsed; null when there was none.
  json next() {
    // The wall time stays the same on purpose. An unchanged fleet gets an update once 1000 ms have
    // passed since the last one, so a moving stamp here would break the tests that expect null.
    const std::string text = composeUpdate(fleet_, view_, 123456);
    if (text.empty()) return nullptr;
    json update = json::parse(text);  // throws, failing the test, on bad JSON
    EXPECT_EQ(update["type"], "update");
    EXPECT_EQ(update["now"], 123456);
    return update;
  }

  // A report made just before this call is as old as the step when refresh sees it. Ages and the
  // silence alarm depend on that refresh, so moving now_ alone would not be enough.
  void later(milliseconds step) {
    now_ += step;
    fleet_.refresh(now_, 0);
  }

  Fleet fleet_;
  PageView view_;
  TimePoint now_ = kStart;
  StationReport stationA_;
};

TEST_F(PageUpdate, TheFirstCarriesEverythingThenOnlyWhatChanged) {
  const json first = next();
  // The whole robot is compared, so a field added to the message must be added here too. Quality
  // 98.6 arrives as 99; the plot's samples keep the decimal.
  EXPECT_EQ(first["robots"]["1"], json({{"station", "lab-a"},
                                        {"quality", 99},
                                        {"battery", 90},
                                        {"age", 0},
                                        {"reported", true},
                                        {"moving", false},
                                        {"held", false},
                                        {"alarms", 0},
                                        {"claims", json::array()},
                                        {"at", 1000}}));
  EXPECT_EQ(first["robots"].size(), 2u);
  EXPECT_EQ(first["stations"]["lab-a"]["host"], "pc-7");
  EXPECT_EQ(first["stations"]["lab-a"]["robots"], json({1, 2}));
  EXPECT_EQ(first["stations"]["lab-a"]["exchangeRate"], 250.0);
  EXPECT_EQ(first["stations"]["lab-a"]["heard"], 5000);
  EXPECT_FALSE(first.contains("watch"));

  EXPECT_EQ(next(), nullptr) << "nothing changed";

  // A new report with the same values: its time alone is no news.
  fleet_.robotReported(robot(1, 98.6, 1100), now_);
  // Both robots are now 100 ms old, yet no age is sent: so small an age does not count as a
  // change.
  later(milliseconds(100));
  EXPECT_EQ(next(), nullptr);

  // Link quality moves: that field and the report's time, nothing else.
  // (Its counters went down: a station started anew, the window with them.)
  fleet_.robotReported(robot(1, 80.2, 1200), now_);
  later(milliseconds(100));
  const json changed = next();
  // 80.2 is rounded to 80. Robot 2, silent for 200 ms by now, must not appear.
  EXPECT_EQ(changed["robots"], json({{"1", {{"quality", 80}, {"at", 1200}}}}));
  EXPECT_EQ(changed["stations"], json::object());

  // Robot 2 falls silent: its age, then its alarm, tick by tick.
  later(milliseconds(400));
  // Ages are in tenths of a second. Robot 2 last reported at kStart and the steps so far are 100 +
  // 100 + 400 = 600 ms, hence 6; the next 1400 ms make it 2000 ms, hence 20 and the alarm.
  EXPECT_EQ(next()["robots"]["2"], json({{"age", 6}}));
  later(milliseconds(1400));
  const json silent = next();
  EXPECT_EQ(silent["robots"]["2"], json({{"age", 20}, {"alarms", kAlarmSilent}}));

  // The station's next sample: only its counters and the time it was heard.
  StationReport again = stationA_;
  // Starting from a copy of the first report keeps the other fields equal, so the counter and the
  // stamp are the only differences to find.
  again.counters.exchanges = 500;
  fleet_.stationHeard(again, 6000);
  later(milliseconds(1));
  EXPECT_EQ(next()["stations"]["lab-a"], json({{"exchanges", 500}, {"heard", 6000}}));
}

TEST_F(PageUpdate, RemovedRobotsAndStationsAreNamed) {
  next();
  // Robots 1 and 2 were reported through lab-a alone, so they go with it. The station itself stays
  // in the update, marked as gone, and its alarm starts at the 7000 given here, not at the 0
  // passed to refresh.
  fleet_.stationGone("lab-a", 7000);
  later(milliseconds(100));
  const json gone = next();
  EXPECT_EQ(gone["removed"], json({1, 2}));
  EXPECT_EQ(
      gone["stations"]["lab-a"],
      json({{"gone", true}, {"goneAt", 7000}, {"alarms", kStationGone}, {"alarmSince", 7000}}));
}

TEST_F(PageUpdate, AWatchedRobotGetsItsHistoryOnceThenItsNewSamples) {
  next();
  CommandReport command;
  command.address = 1;
  command.leftSpeed = 40;
  command.rightSpeed = -40;
  command.via = "command";
  command.seenAtMs = 900;
  fleet_.commandSeen(command, now_);
  view_.watch({1});
  ASSERT_EQ(next()["watch"].size(), 1u);
  // Watching the same robot again starts its history over: the sample at 1000 went out with the
  // update just taken, and still comes once more, with reset and the command.
  view_.watch({1});
  const json first = next()["watch"][0];
  EXPECT_EQ(first["address"], 1);
  EXPECT_EQ(first["reset"], true);
  ASSERT_EQ(first["samples"].size(), 1u);
  // A sample is a flat row: the time at 0, the eight proximity values at 1 to 8, the battery at 16
  // and the link quality at 17. The page depends on these positions.
  EXPECT_EQ(first["samples"][0].size(), 18u);
  EXPECT_EQ(first["samples"][0][0], 1000);
  EXPECT_EQ(first["samples"][0][1], nullptr) << "no proximity report yet";
  EXPECT_EQ(first["samples"][0][16], 90) << "the battery's report came";
  EXPECT_EQ(first["samples"][0][17], 98.6) << "the share of its own slots";
  EXPECT_EQ(first["command"]["left"], 40);
  EXPECT_EQ(first["command"]["right"], -40);
  EXPECT_EQ(first["command"]["via"], "command");

  EXPECT_EQ(next(), nullptr) << "no new sample, the same command";

  // Time moves before the report here, so the new sample belongs to the new moment. The two steps
  // in this test add up to 200 ms, too little for robot 2's age to become news and spoil the null
  // below.
  now_ += milliseconds(100);
  fleet_.robotReported(robot(1, 98.6, 1100), now_);
  fleet_.refresh(now_, 0);
  const json more = next()["watch"][0];
  EXPECT_FALSE(more.contains("reset"));
  EXPECT_FALSE(more.contains("command"));
  ASSERT_EQ(more["samples"].size(), 1u);
  EXPECT_EQ(more["samples"][0][0], 1100);

  view_.watch({});
  now_ += milliseconds(100);
  fleet_.robotReported(robot(1, 98.6, 1200), now_);
  fleet_.refresh(now_, 0);
  EXPECT_EQ(next(), nullptr) << "watching nothing";

  // An unknown address still gets an entry, with no samples and a null command, so the page has an
  // answer for what it asked.
  view_.watch({4242});  // no such robot
  const json none = next()["watch"][0];
  EXPECT_EQ(none["address"], 4242);
  EXPECT_EQ(none["samples"], json::array());
  EXPECT_EQ(none["command"], nullptr);
}

TEST_F(PageUpdate, SeveralRobotsArePlottedAndAReadingIsNullBeforeItsKindCame) {
  next();
  // A separate fleet is needed because SetUp has already given both robots a ground-ambient
  // report, which would fill in the battery.
  Fleet fresh;
  fresh.stationHeard(stationA_, 5000);
  // Robot 1 has sent a proximity report alone, robot 2 every kind.
  fresh.robotReported(robot(1, 100, 1000, quibolink_msg_RobotState_Constants_REPORT_PROXIMITY),
                      now_);
  for (int kind = 3; kind <= 7; ++kind) {
    fresh.robotReported(robot(2, 100, 1000, kind), now_ + milliseconds(100 * (kind - 3)));
  }
  // The last kind, 7, came at 100 * (7 - 3) = 400 ms, so this refresh falls on the newest report.
  fresh.refresh(now_ + milliseconds(400), 0);
  PageView view;
  view.watch({1, 2});
  const json watch = json::parse(composeUpdate(fresh, view, 1))["watch"];
  ASSERT_EQ(watch.size(), 2u);
  EXPECT_EQ(watch[0]["address"], 1);
  EXPECT_EQ(watch[1]["address"], 2);
  const json &only = watch[0]["samples"][0];
  EXPECT_EQ(only, json::parse("[1000,1,2,3,4,null,6,7,8,null,null,null,null,null,null,null,"
                              "null,100.0]"))
      << "proximity 4 comes with the ground report, the battery with the ambient ground";
  // The newest sample holds values that came with different reports: a reading stays in the row
  // when a later report of another kind arrives.
  const json &all = watch[1]["samples"].back();
  EXPECT_EQ(all[5], 5);
  EXPECT_EQ(all[16], 90);
}

TEST_F(PageUpdate, APageWithTheMapGetsTheRobotsOdometryInItsSteps) {
  // The kind matters: both robots' earlier reports carried odometry numbers too, but as
  // ground-ambient reports they gave no pose.
  fleet_.robotReported(robot(1, 98.6, 1000, quibolink_msg_RobotState_Constants_REPORT_ODOMETRY),
                       now_);
  later(milliseconds(1));
  EXPECT_FALSE(next()["robots"]["1"].contains("pose")) << "no map, no odometry";
  view_.showMap(true);
  const json first = next();
  // The first two numbers go to the nearest multiple of 5 and the third to the nearest multiple of
  // 3: 101, -52, 44 becomes 100, -50, 45. Turning the map on is enough to send it, with no new
  // report.
  EXPECT_EQ(first["robots"]["1"], json({{"pose", {100, -50, 45}}}))
      << "robot 2 has sent no odometry yet";
  EXPECT_FALSE(first["robots"].contains("2"));

  // Moves within a step are no news; a step is.
  const struct {
    std::array<int, 3> odometry;
    json pose;
  } moves[] = {
      {{102, -51, 45}, nullptr},
      {{103, -51, 45}, {105, -50, 45}},
      {{103, -51, 47}, {105, -50, 48}},
  };
  int64_t at = 1000;
  for (const auto &move : moves) {
    RobotReport r = robot(1, 98.6, at += 100, quibolink_msg_RobotState_Constants_REPORT_ODOMETRY);
    r.odometry = move.odometry;
    fleet_.robotReported(r, now_);
    later(milliseconds(1));
    const json update = next();
    if (move.pose.is_null()) {
      EXPECT_EQ(update, nullptr);
    } else {
      EXPECT_EQ(update["robots"]["1"]["pose"], move.pose);
    }
  }
  view_.showMap(false);
  RobotReport away = robot(1, 98.6, at + 100, quibolink_msg_RobotState_Constants_REPORT_ODOMETRY);
  // Far beyond a step, so the null below can come only from the map being off.
  away.odometry = {400, 400, 0};
  fleet_.robotReported(away, now_);
  later(milliseconds(1));
  EXPECT_EQ(next(), nullptr);
}

TEST_F(PageUpdate, AQuietFleetStillGetsAnUpdateASecond) {
  // Calls composeUpdate directly, since next() has a fixed time. The update at 10,000 starts the
  // second: 999 ms later is too early, 1000 ms is enough, and the one sent at 11,000 starts the
  // count again.
  ASSERT_NE(composeUpdate(fleet_, view_, 10'000), "");
  EXPECT_EQ(composeUpdate(fleet_, view_, 10'999), "");
  const json beat = json::parse(composeUpdate(fleet_, view_, 11'000));
  EXPECT_EQ(beat, json({{"type", "update"},
                        {"now", 11'000},
                        {"robots", json::object()},
                        {"stations", json::object()}}));
  EXPECT_EQ(composeUpdate(fleet_, view_, 11'500), "");
}

TEST_F(PageUpdate, AStationsHoldsAndAlarmGoAlong) {
  next();
  StationReport down = stationA_;
  down.linkState = quibolink_msg_Station_Constants_LINK_LOST;
  fleet_.stationHeard(down, 5000);
  fleet_.holdsHeard("lab-a", {2});
  now_ += milliseconds(100);
  // The first refresh to see the link down, at wall time 8000, sets alarmSince. The alarm itself
  // is raised once kLinkDownAfter has passed, at 9000, but still names the earlier time.
  fleet_.refresh(now_, 8000);
  now_ += kLinkDownAfter;
  fleet_.refresh(now_, 9000);
  const json update = next();
  EXPECT_EQ(update["stations"]["lab-a"]["held"], json({2}));
  EXPECT_EQ(update["stations"]["lab-a"]["link"], quibolink_msg_Station_Constants_LINK_LOST);
  EXPECT_EQ(update["stations"]["lab-a"]["alarms"], kStationLinkDown);
  EXPECT_EQ(update["stations"]["lab-a"]["alarmSince"], 8000);
  EXPECT_EQ(update["robots"]["2"]["held"], true);
  EXPECT_FALSE(update["robots"]["1"].contains("held"));
}

TEST_F(PageUpdate, NamesFromTheBusAreEscapedIntoValidText) {
  StationReport odd = stationA_;
  // A quote, a backslash, a newline, a control byte and a byte that is not UTF-8 each need
  // escaping; the host ends in the middle of a UTF-8 character.
  odd.name = "odd\"\\\n\x01\xff";
  odd.host = "h\xc3";
  fleet_.stationHeard(odd, 1);
  fleet_.refresh(now_, 0);
  const std::string text = composeUpdate(fleet_, view_, 1);
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first half; where it is
    // unsigned, they fail the second.
    EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << static_cast<int>(c) << " in " << text;
  }
  const json update = json::parse(text);
  EXPECT_TRUE(update["stations"].contains("odd\"\\\n\x01\xc3\xbf"));  // \u00ff read back
}

TEST(PageMessages, HelloRefusalAndStopAnswer) {
  const json hello = json::parse(composeHello(true, "1.0.0"));
  EXPECT_EQ(hello["type"], "hello");
  EXPECT_EQ(hello["commands"], true);
  EXPECT_EQ(hello["version"], "1.0.0");
  // The page's words for the dashboard's rules: every alarm once, in the
  // order of the alarm list, ...
  std::vector<unsigned> bits;
  for (const json &alarm : hello["alarms"]) bits.push_back(alarm["bit"].get<unsigned>());
  EXPECT_EQ(bits, (std::vector<unsigned>{kAlarmClaimedTwice, kAlarmSilent, kAlarmLowLink,
                                         kAlarmLowBattery}));
  EXPECT_EQ(hello["alarms"][1], json({{"bit", kAlarmSilent},
                                      {"class", "silent"},
                                      {"text", "no report for {age}"},
                                      {"beforeReport", "no report yet ({age})"}}));
  // ... each station alarm, ...
  EXPECT_EQ(hello["stationAlarms"],
            json::parse(R"([{"bit":1,"text":"station {name} on {host} gone at {since}"},
                            {"bit":2,"text":"station {name} on {host}: link {link} since {since}"}])"));
  // ... each link state by the value the bus gives it, ...
  EXPECT_EQ(hello["linkStates"].size(), 6u);
  // Keys of a JSON object are strings, so the bus's number is looked up as text.
  EXPECT_EQ(hello["linkStates"][std::to_string(quibolink_msg_Station_Constants_LINK_RUNNING)],
            "running");
  EXPECT_EQ(hello["linkStates"][std::to_string(quibolink_msg_Station_Constants_LINK_BUSY)], "busy");
  // ... and link quality red where its alarm starts.
  const json &quality = hello["quality"];
  // Needed before the next line: size() is unsigned, and size() - 2 would wrap round for a shorter
  // list.
  ASSERT_GE(quality.size(), 2u);
  EXPECT_EQ(quality[quality.size() - 2]["from"], kLowLinkPercent);
  // The bands run downwards and the last starts at 0, so a quality below kLowLinkPercent falls
  // into the red one.
  EXPECT_EQ(quality.back(), json({{"from", 0}, {"class", "q-bad"}, {"colour", "red"}}));

  EXPECT_EQ(json::parse(composeRefusal("no \"way\"")),
            json({{"type", "refused"}, {"reason", "no \"way\""}}));
  EXPECT_EQ(json::parse(composeStopped(40)), json({{"type", "stopped"}, {"robots", 40}}));
  EXPECT_EQ(json::parse(composeReleased(2)), json({{"type", "released"}, {"robots", 2}}));
}

}  // namespace
