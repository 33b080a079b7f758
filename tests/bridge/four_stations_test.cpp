// Four bridges, each on the simulator variant with 100 robots of its own,
// and the example swarm controller, all on one machine's loopback bus.
#include <gtest/gtest.h>

#include <csignal>

#include "../sim/temp-dir.h"
#include "bridge.h"
#include "bus-harness.h"
#include "poll-until.h"

using namespace bridgetest;
using std::chrono::seconds;

namespace {

constexpr int kStations = 4;
constexpr int kRobotsEach = 100;

std::string nameOf(int k) { return "lab-" + std::to_string(k); }
int firstAddress(int k) { return k * 1000 + 1; }
int stationOf(int address) { return address / 1000; }

class FourStations : public ::testing::Test {
 protected:
  void SetUp() override {
    useLoopbackBus();
    view_ = std::make_unique<BusView>();
    for (int k = 1; k <= kStations; ++k) {
      scenes_[k] = dir_.write("scene" + std::to_string(k),
                              gridScene(addressRange(firstAddress(k), kRobotsEach)));
      start(k);
    }
    ASSERT_TRUE(quibo::test::pollUntil(
        [&] {
          for (int k = 1; k <= kStations; ++k) {
            if (!serving(k)) return false;
          }
          return true;
        },
        seconds(30)));
  }

  void start(int k) {
    bridges_[k] = startBridge(
        {"--station", nameOf(k), "--robots",
         std::to_string(firstAddress(k)) + "-" + std::to_string(firstAddress(k) + kRobotsEach - 1)},
        scenes_[k], dir_.file(nameOf(k) + ".out"));
  }

  bool serving(int k) const {
    const auto s = view_->station(nameOf(k));
    return s && s->alive && s->serving;
  }

  int robotsSeen(int k) const {
    int n = 0;
    for (const auto &[address, r] : view_->robots()) n += stationOf(address) == k ? 1 : 0;
    return n;
  }

  simtest::TempDir dir_;
  std::unique_ptr<BusView> view_;
  std::string scenes_[kStations + 1];
  std::unique_ptr<Program> bridges_[kStations + 1];
};

TEST_F(FourStations, ServeTheSwarmOfOneControllerAndSurviveALostBridge) {
  // A second bridge for a robot that lab-2 serves is refused, and says which.
  const auto intruder = startBridge({"--station", "intruder", "--robots", "2050"}, scenes_[2],
                                    dir_.file("intruder.out"));
  EXPECT_EQ(intruder->waitExit(seconds(15)), std::optional<int>(bridge::kExitRefused));
  EXPECT_NE(intruder->output().find("robot 2050 is already served by station lab-2 on host "),
            std::string::npos)
      << intruder->output();

  // A confirmed delivery to one robot of lab-3.
  ASSERT_TRUE(quibo::test::pollUntil([&] { return view_->requestReaders() == kStations; }, seconds(10)));
  QuiboBusDeliveryRequest request{};
  request.request_id = 0xC0FFEE;
  request.address = 3007;
  request.timeout_ms = 5000;
  request.blue = 100;
  view_->request(request);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return !view_->results().empty(); }, seconds(10)));
  const QuiboBusDeliveryResult result = view_->results().front();
  EXPECT_EQ(result.request_id, request.request_id);
  EXPECT_EQ(result.status, quibolink_msg_DeliveryResult_Constants_DELIVERED);
  EXPECT_STREQ(result.station, "lab-3");

  // The controller drives every robot; over a few seconds, nearly every
  // report of every robot arrives as a state sample, and the robots' wheels turn.
  const auto controller = startController({"--report-every", "1"}, dir_.file("controller.out"));
  std::this_thread::sleep_for(seconds(2));
  view_->resetCounts();
  std::this_thread::sleep_for(seconds(4));
  const std::map<int, RobotRecord> window = view_->robots();
  uint64_t samples = 0;
  uint64_t reports = 0;
  int turning[kStations + 1] = {};
  for (const auto &[address, r] : window) {
    samples += r.samples;
    reports += r.last.reports - r.first.reports + 1;
    // 40 speed units are 400 motor steps per second: far more than 100 in 4 s.
    turning[stationOf(address)] += std::abs(r.last.left_steps - r.first.left_steps) > 100 ||
                                   std::abs(r.last.right_steps - r.first.right_steps) > 100;
  }
  EXPECT_EQ(window.size(), size_t{kStations * kRobotsEach});
  EXPECT_GE(reports, window.size() * 4) << "at least a report per robot and second";
  EXPECT_GE(samples * 100, reports * 90) << samples << " samples of " << reports << " reports";
  EXPECT_LE(samples, reports) << "samples without a new report";
  RecordProperty("samples_per_1000_reports", static_cast<int>(samples * 1000 / reports));
  for (int k = 1; k <= kStations; ++k) {
    EXPECT_GE(turning[k], kRobotsEach * 9 / 10) << nameOf(k) << ": robots that moved";
  }
  for (int k = 1; k <= kStations; ++k) {
    EXPECT_NE(controller->output().find(nameOf(k) + ": 100 robots, "), std::string::npos)
        << controller->output();
  }

  // lab-3 vanishes: its station is seen gone within 2 s, its robots fall silent.
  const auto killedAt = Clock::now();
  bridges_[3]->signal(SIGKILL);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return !view_->station("lab-3")->alive; }, seconds(5)));
  const auto goneAfter = view_->station("lab-3")->changedAt - killedAt;
  EXPECT_LE(goneAfter, seconds(2));
  RecordProperty("station_gone_after_ms",
                 static_cast<int>(std::chrono::duration_cast<milliseconds>(goneAfter).count()));
  view_->resetCounts();
  std::this_thread::sleep_for(seconds(1));
  EXPECT_EQ(robotsSeen(3), 0) << "states of a vanished station's robots";
  EXPECT_EQ(robotsSeen(2), kRobotsEach) << "the other stations go on";
  EXPECT_TRUE(quibo::test::pollUntil(
      [&] { return controller->output().find("station lab-3 gone\n") != std::string::npos; },
      seconds(5)))
      << controller->output();

  // Restarted, it serves its robots again.
  start(3);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return serving(3); }, seconds(20))) << bridges_[3]->output();
  EXPECT_TRUE(quibo::test::pollUntil([&] { return robotsSeen(3) == kRobotsEach; }, seconds(10)))
      << robotsSeen(3) << " robots of lab-3 seen again";

  controller->signal(SIGTERM);
  EXPECT_EQ(controller->waitExit(seconds(15)), std::optional<int>(0)) << controller->output();
  for (int k = 1; k <= kStations; ++k) bridges_[k]->signal(SIGTERM);
  for (int k = 1; k <= kStations; ++k) {
    EXPECT_EQ(bridges_[k]->waitExit(seconds(15)), std::optional<int>(bridge::kExitOk))
        << bridges_[k]->output();
  }
}

}  // namespace
