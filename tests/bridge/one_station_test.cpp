// One quibobridge on the simulator variant of the library, seen from the
// bus: the states of its robots, commands into its table, confirmed
// deliveries, the clean stop.
#include <gtest/gtest.h>

#include <csignal>

#include "../sim/temp-dir.h"
#include "bus-harness.h"
#include "poll-until.h"
#include "sim-constants.h"

using namespace bridgetest;
using std::chrono::seconds;

namespace {

// Robots 7 and 8 stand in the scene; 9 is served but never answers.
constexpr int kDriven = 7;
constexpr int kStill = 8;
constexpr int kAbsent = 9;

class OneStation : public ::testing::Test {
 protected:
  void SetUp() override {
    useLoopbackBus();
    view_ = std::make_unique<BusView>();
    const std::string scene = dir_.write("scene.txt", gridScene({kDriven, kStill}));
    bridge_ =
        startBridge({"--station", "solo", "--robots", "7,8,9"}, scene, dir_.file("bridge.out"));
    ASSERT_TRUE(quibo::test::pollUntil(
        [&] {
          const auto s = view_->station("solo");
          return s && s->alive && s->serving && view_->commandReaders() == 1 &&
                 view_->requestReaders() == 1;
        },
        seconds(20)))
        << bridge_->output();
  }

  QuiboRobotState waitForState(int address) {
    std::optional<RobotRecord> r;
    EXPECT_TRUE(quibo::test::pollUntil([&] { return (r = view_->robot(address)).has_value(); }, seconds(10)))
        << "no state of robot " << address;
    return r ? r->last : QuiboRobotState{};
  }

  simtest::TempDir dir_;
  std::unique_ptr<BusView> view_;
  std::unique_ptr<Program> bridge_;
};

TEST_F(OneStation, PublishesEachReportOfItsRobotsWithWhatTheRobotSensed) {
  const StationRecord station = *view_->station("solo");
  EXPECT_EQ(station.robots, (std::vector<int>{kDriven, kStill, kAbsent}));
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        const auto r = view_->robot(kStill);
        return r && r->samples >= 50;
      },
      seconds(10)));
  const RobotRecord r = *view_->robot(kStill);
  EXPECT_STREQ(r.last.station, "solo");
  // One sample per report: the counters of the first and the last sample
  // span as many reports as samples came (a few may be lost on the way).
  const uint64_t reports = r.last.reports - r.first.reports + 1;
  EXPECT_GE(r.samples, reports * 9 / 10);
  EXPECT_LE(r.samples, reports) << "a sample without a new report";
  EXPECT_GT(r.last.reports, r.first.reports);
  EXPECT_LT(r.last.us_since_report, 1000000u);
  EXPECT_GE(r.last.link_quality, 0.0);
  EXPECT_LE(r.last.link_quality, 100.0);
  EXPECT_NEAR(r.last.ground[0], sim::kGroundLight, 50);
  EXPECT_NEAR(r.last.proximity_ambient[3], sim::kAmbientLevel, 50);
  EXPECT_EQ(r.last.acc_z, sim::kAccOneG);
  EXPECT_EQ(r.last.battery_percent, 100);
  EXPECT_FALSE(view_->robot(kAbsent).has_value()) << "robot 9 never reported";
}

TEST_F(OneStation, CommandsGoIntoTheTableAndStopWhenTheirWriterLeaves) {
  const QuiboRobotState before = waitForState(kDriven);
  const QuiboRobotState stillBefore = waitForState(kStill);
  QuiboBusRobotCommand go{};
  go.address = kDriven;
  go.left_speed = 60;
  go.right_speed = 60;
  go.green = 100;
  view_->command(go);
  // 60 units are 600 motor steps per second.
  ASSERT_TRUE(
      quibo::test::pollUntil([&] { return view_->robot(kDriven)->last.left_steps - before.left_steps > 300; },
                seconds(10)))
      << "the robot did not drive";
  EXPECT_EQ(view_->robot(kStill)->last.left_steps, stillBefore.left_steps)
      << "a command for one robot moved another";

  view_->dropCommandWriter();
  // Stopped: the steps stay put across two states 300 ms apart.
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        const int steps = view_->robot(kDriven)->last.left_steps;
        std::this_thread::sleep_for(milliseconds(300));
        return view_->robot(kDriven)->last.left_steps == steps;
      },
      seconds(10)))
      << "the robot drove on after its commander left";
}

struct DeliveryCase {
  const char *what;
  std::vector<QuiboDeliveryRequest> requests;  // written one after the other
  std::vector<uint8_t> statuses;               // their results, in order of request
};

QuiboDeliveryRequest requestFor(uint64_t id, int address, uint32_t timeoutMs) {
  QuiboDeliveryRequest r{};
  r.request_id = id;
  r.address = address;
  r.timeout_ms = timeoutMs;
  r.red = 100;
  r.left_speed = 5;
  r.right_speed = -5;
  return r;
}

TEST_F(OneStation, DeliveriesAreAnsweredDeliveredTimedOutOrSuperseded) {
  constexpr uint8_t kDelivered = quibolink_msg_DeliveryResult_Constants_DELIVERED;
  constexpr uint8_t kTimedOut = quibolink_msg_DeliveryResult_Constants_TIMED_OUT;
  constexpr uint8_t kSuperseded = quibolink_msg_DeliveryResult_Constants_SUPERSEDED;
  waitForState(kStill);
  const DeliveryCase cases[] = {
      {"a robot that answers", {requestFor(1, kStill, 3000)}, {kDelivered}},
      {"a robot that never answers", {requestFor(2, kAbsent, 300)}, {kTimedOut}},
      {"a newer request first",
       {requestFor(3, kStill, 3000), requestFor(4, kStill, 3000)},
       {kSuperseded, kDelivered}},
      {"robots of other stations are left alone", {requestFor(5, 4242, 100)}, {}},
      {"two robots at once",
       {requestFor(6, kAbsent, 400), requestFor(7, kStill, 3000)},
       {kTimedOut, kDelivered}},
  };
  for (const DeliveryCase &c : cases) {
    const size_t before = view_->results().size();
    for (const QuiboDeliveryRequest &r : c.requests) view_->request(r);
    std::this_thread::sleep_for(milliseconds(c.statuses.empty() ? 1000 : 0));
    ASSERT_TRUE(quibo::test::pollUntil([&] { return view_->results().size() >= before + c.statuses.size(); },
                          seconds(10)))
        << c.what;
    const std::vector<QuiboDeliveryResult> all = view_->results();
    ASSERT_EQ(all.size(), before + c.statuses.size()) << c.what;
    for (size_t i = 0; i < c.statuses.size(); ++i) {
      const QuiboDeliveryResult &result = all[before + i];
      const QuiboDeliveryRequest *asked = nullptr;
      for (const QuiboDeliveryRequest &r : c.requests) {
        if (r.request_id == result.request_id) asked = &r;
      }
      ASSERT_NE(asked, nullptr) << c.what;
      const size_t which = static_cast<size_t>(asked - c.requests.data());
      EXPECT_EQ(result.status, c.statuses[which]) << c.what;
      EXPECT_EQ(result.address, asked->address) << c.what;
      EXPECT_STREQ(result.station, "solo");
      if (result.status == kDelivered) {
        EXPECT_GT(result.latency_us, 0u) << c.what;
        EXPECT_LT(result.latency_us, uint64_t{asked->timeout_ms} * 1000) << c.what;
      }
      if (result.status == kTimedOut) {
        EXPECT_GE(result.latency_us, uint64_t{asked->timeout_ms} * 1000) << c.what;
      }
    }
  }
}

TEST_F(OneStation, StopsCleanlyOnSigintOrSigterm) {
  waitForState(kStill);
  bridge_->signal(SIGTERM);
  const std::optional<int> status = bridge_->waitExit(seconds(15));
  ASSERT_TRUE(status.has_value()) << bridge_->output();
  EXPECT_EQ(*status, 0);
  // Robot 9 never answers, so it cannot confirm.
  EXPECT_NE(bridge_->output().find("station solo stopped; 2 of 3 robots confirmed at rest"),
            std::string::npos)
      << bridge_->output();
  EXPECT_TRUE(quibo::test::pollUntil([&] { return !view_->station("solo")->alive; }, seconds(2)))
      << "the station's instance was not disposed";

  const std::string scene = dir_.write("scene2.txt", gridScene({kDriven}));
  const auto second =
      startBridge({"--station", "again", "--robots", "7"}, scene, dir_.file("again.out"));
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        const auto s = view_->station("again");
        return s && s->serving;
      },
      seconds(20)));
  second->signal(SIGINT);
  EXPECT_EQ(second->waitExit(seconds(15)), std::optional<int>(0)) << second->output();
  EXPECT_NE(second->output().find("station again stopped; 1 of 1 robots confirmed at rest"),
            std::string::npos)
      << second->output();
}

}  // namespace
