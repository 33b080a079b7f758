// A page's updates: the first carries everything, later ones only what
// changed, nothing at all when nothing did; every one is valid JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "page-update.h"

using namespace dash;
using nlohmann::json;
using std::chrono::milliseconds;

namespace {

const TimePoint kStart = TimePoint{} + std::chrono::hours(1);

class PageUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    StationReport a;
    a.name = "lab-a";
    a.host = "pc-7";
    a.serving = true;
    a.linkState = 2;
    a.robots = {1, 2};
    a.counters.exchangeRate = 249.96;
    stationA_ = a;
    fleet_.stationHeard(a, 5000);
    fleet_.robotReported(robot(1, 98.6, 1000), now_);
    fleet_.robotReported(robot(2, 100, 1000), now_);
    fleet_.refresh(now_);
  }

  static RobotReport robot(int address, double quality, int64_t atMs) {
    RobotReport r;
    r.address = address;
    r.station = "lab-a";
    r.linkQuality = quality;
    r.battery = 90;
    r.reportedAtMs = atMs;
    r.proximity = {1, 2, 3, 4, 5, 6, 7, 8};
    return r;
  }

  // The next update, parsed; null when there was none.
  json next() {
    const std::string text = composeUpdate(fleet_, view_, 123456);
    if (text.empty()) return nullptr;
    json update = json::parse(text);  // throws, failing the test, on bad JSON
    EXPECT_EQ(update["type"], "update");
    EXPECT_EQ(update["now"], 123456);
    return update;
  }

  void later(milliseconds step) {
    now_ += step;
    fleet_.refresh(now_);
  }

  Fleet fleet_;
  PageView view_;
  TimePoint now_ = kStart;
  StationReport stationA_;
};

TEST_F(PageUpdate, TheFirstCarriesEverythingThenOnlyWhatChanged) {
  const json first = next();
  EXPECT_EQ(first["robots"]["1"], json({{"station", "lab-a"},
                                        {"quality", 99},
                                        {"battery", 90},
                                        {"age", 0},
                                        {"reported", true},
                                        {"moving", false},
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
  later(milliseconds(100));
  EXPECT_EQ(next(), nullptr);

  // Link quality moves: that field and the report's time, nothing else.
  fleet_.robotReported(robot(1, 80.2, 1200), now_);
  later(milliseconds(100));
  const json changed = next();
  EXPECT_EQ(changed["robots"], json({{"1", {{"quality", 80}, {"at", 1200}}}}));
  EXPECT_EQ(changed["stations"], json::object());

  // Robot 2 falls silent: its age, then its alarm, tick by tick.
  later(milliseconds(400));
  EXPECT_EQ(next()["robots"]["2"], json({{"age", 6}}));
  later(milliseconds(1400));
  const json silent = next();
  EXPECT_EQ(silent["robots"]["2"], json({{"age", 20}, {"alarms", kAlarmSilent}}));

  // The station's next sample: only its counters and the time it was heard.
  StationReport again = stationA_;
  again.counters.exchanges = 500;
  fleet_.stationHeard(again, 6000);
  later(milliseconds(1));
  EXPECT_EQ(next()["stations"]["lab-a"], json({{"exchanges", 500}, {"heard", 6000}}));
}

TEST_F(PageUpdate, RemovedRobotsAndStationsAreNamed) {
  next();
  fleet_.stationGone("lab-a", 7000);
  later(milliseconds(100));
  const json gone = next();
  EXPECT_EQ(gone["removed"], json({1, 2}));
  EXPECT_EQ(gone["stations"]["lab-a"], json({{"gone", true}, {"goneAt", 7000}}));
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
  view_.watch(1);
  const json first = next()["watch"];
  EXPECT_EQ(first["address"], 1);
  EXPECT_EQ(first["reset"], true);
  ASSERT_EQ(first["samples"].size(), 1u);
  EXPECT_EQ(first["samples"][0].size(), 18u);
  EXPECT_EQ(first["samples"][0][0], 1000);
  EXPECT_EQ(first["samples"][0][1], 1);
  EXPECT_EQ(first["samples"][0][17], 98.6);
  EXPECT_EQ(first["command"]["left"], 40);
  EXPECT_EQ(first["command"]["right"], -40);
  EXPECT_EQ(first["command"]["via"], "command");

  EXPECT_EQ(next(), nullptr) << "no new sample, the same command";

  now_ += milliseconds(100);
  fleet_.robotReported(robot(1, 98.6, 1100), now_);
  fleet_.refresh(now_);
  const json more = next()["watch"];
  EXPECT_FALSE(more.contains("reset"));
  EXPECT_FALSE(more.contains("command"));
  ASSERT_EQ(more["samples"].size(), 1u);
  EXPECT_EQ(more["samples"][0][0], 1100);

  view_.watch(0);
  now_ += milliseconds(100);
  fleet_.robotReported(robot(1, 98.6, 1200), now_);
  fleet_.refresh(now_);
  EXPECT_EQ(next(), nullptr) << "watching nothing";

  view_.watch(4242);  // no such robot
  const json none = next()["watch"];
  EXPECT_EQ(none["address"], 4242);
  EXPECT_EQ(none["samples"], json::array());
  EXPECT_EQ(none["command"], nullptr);
}

TEST_F(PageUpdate, NamesFromTheBusAreEscapedIntoValidText) {
  StationReport odd = stationA_;
  odd.name = "odd\"\\\n\x01\xff";
  odd.host = "h\xc3";
  fleet_.stationHeard(odd, 1);
  fleet_.refresh(now_);
  const std::string text = composeUpdate(fleet_, view_, 1);
  for (const char c : text) {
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
  // ... each link state by the value the bus gives it, ...
  EXPECT_EQ(hello["linkStates"].size(), 6u);
  EXPECT_EQ(hello["linkStates"][std::to_string(quibolink_msg_Station_Constants_LINK_RUNNING)],
            "running");
  EXPECT_EQ(hello["linkStates"][std::to_string(quibolink_msg_Station_Constants_LINK_BUSY)], "busy");
  // ... and link quality red where its alarm starts.
  const json &quality = hello["quality"];
  ASSERT_GE(quality.size(), 2u);
  EXPECT_EQ(quality[quality.size() - 2]["from"], kLowLinkPercent);
  EXPECT_EQ(quality.back(), json({{"from", 0}, {"class", "q-bad"}, {"colour", "red"}}));

  EXPECT_EQ(json::parse(composeRefusal("no \"way\"")),
            json({{"type", "refused"}, {"reason", "no \"way\""}}));
  EXPECT_EQ(json::parse(composeStopped(40)), json({{"type", "stopped"}, {"robots", 40}}));
}

}  // namespace
