// Four bridges, each on the simulator variant with 100 robots of its own,
// and the example swarm controller, all on one machine's loopback bus.
#include <gtest/gtest.h>

#include <csignal>

#include "../sim/temp-dir.h"
#include "bridge-programs.h"
#include "bridge.h"
#include "poll-until.h"

using namespace bustest;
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
  ASSERT_TRUE(
      quibo::test::pollUntil([&] { return view_->requestReaders() == kStations; }, seconds(10)));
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
  // Its robots' states are seen unserved as soon: their writer's lease is the station's.
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        int gone = 0;
        for (const auto &[address, r] : view_->robots()) {
          gone += stationOf(address) == 3 && r.goneAt && *r.goneAt <= killedAt + seconds(2);
        }
        return gone == kRobotsEach;
      },
      seconds(5)))
      << "the robots of a vanished station were not seen unserved within 2 s";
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
  ASSERT_TRUE(quibo::test::pollUntil([&] { return serving(3); }, seconds(20)))
      << bridges_[3]->output();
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

QuiboBusDeliveryRequest requestFor(uint64_t id, int address) {
  QuiboBusDeliveryRequest r{};
  r.request_id = id;
  r.address = address;
  r.timeout_ms = 10000;
  r.green = static_cast<uint8_t>(id % 100);
  return r;
}

// The results of the requests first..first+count-1: how many each got, and the last.
struct Answers {
  std::map<uint64_t, int> count;
  std::map<uint64_t, QuiboBusDeliveryResult> last;
};

Answers answersTo(const BusView &view, uint64_t first, uint64_t count) {
  Answers a;
  for (const QuiboBusDeliveryResult &r : view.results()) {
    if (r.request_id < first || r.request_id >= first + count) continue;
    ++a.count[r.request_id];
    a.last[r.request_id] = r;
  }
  return a;
}

TEST_F(FourStations, EveryRequestOfABurstIsAnsweredOnceEvenByABridgeStoppedMeanwhile) {
  ASSERT_TRUE(
      quibo::test::pollUntil([&] { return view_->requestReaders() == kStations; }, seconds(10)));
  std::vector<int> all;
  for (int k = 1; k <= kStations; ++k) {
    const std::vector<int> robots = addressRange(firstAddress(k), kRobotsEach);
    all.insert(all.end(), robots.begin(), robots.end());
  }
  // A burst of one request per robot: four times what a station has robots,
  // and more than any history of a hundred samples.
  constexpr uint64_t kFirst = 1;
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(view_->request(requestFor(kFirst + i, all[i])), DDS_RETCODE_OK);
  }
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] { return answersTo(*view_, kFirst, all.size()).count.size() == all.size(); },
      seconds(30)))
      << answersTo(*view_, kFirst, all.size()).count.size() << " of " << all.size()
      << " requests answered";

  // Two requests per robot while lab-2 is stopped: it answers when it goes
  // on, and the second of each pair supersedes the first.
  constexpr uint64_t kSecond = 10001;
  bridges_[2]->signal(SIGSTOP);
  for (size_t round = 0; round < 2; ++round) {
    for (size_t i = 0; i < all.size(); ++i) {
      ASSERT_EQ(view_->request(requestFor(kSecond + round * all.size() + i, all[i])),
                DDS_RETCODE_OK);
    }
  }
  std::this_thread::sleep_for(milliseconds(600));
  bridges_[2]->signal(SIGCONT);
  const size_t burst = 2 * all.size();
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] { return answersTo(*view_, kSecond, burst).count.size() == burst; }, seconds(30)))
      << answersTo(*view_, kSecond, burst).count.size() << " of " << burst << " requests answered";
  RecordProperty("burst", static_cast<int>(burst));
  RecordProperty("answered", static_cast<int>(answersTo(*view_, kSecond, burst).count.size()));

  // Answered once each, by the robot's own station; a little later still once.
  std::this_thread::sleep_for(milliseconds(500));
  const Answers first = answersTo(*view_, kFirst, all.size());
  const Answers second = answersTo(*view_, kSecond, burst);
  for (size_t i = 0; i < all.size(); ++i) {
    const uint64_t id = kFirst + i;
    EXPECT_EQ(first.count.at(id), 1) << "request " << id;
    EXPECT_EQ(first.last.at(id).status, quibolink_msg_DeliveryResult_Constants_DELIVERED) << id;
    EXPECT_EQ(first.last.at(id).station, nameOf(stationOf(all[i])));
    const uint64_t older = kSecond + i;
    const uint64_t newer = kSecond + all.size() + i;
    EXPECT_EQ(second.count.at(older), 1) << "request " << older;
    EXPECT_EQ(second.count.at(newer), 1) << "request " << newer;
    EXPECT_EQ(second.last.at(older).status, quibolink_msg_DeliveryResult_Constants_SUPERSEDED);
    EXPECT_EQ(second.last.at(newer).status, quibolink_msg_DeliveryResult_Constants_DELIVERED);
  }
}

}  // namespace
