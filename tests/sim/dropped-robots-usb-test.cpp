// Robots that leave the robots in use, through the real library and real
// libusb on the emulated base station whose answers come from the simulator:
// what is on the wire decides what the simulated robots do.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "emulated-base-station.h"
#include "quibolink.h"
#include "simulation.h"

namespace {

using quibo::test::BaseStationReply;
using quibo::test::EmulatedBaseStation;

// Each test drives four robots through the library, whose packets reach an emulated base station.
// Its responder hands every well-formed packet to the simulation, which moves the robots and
// advances simulated time. The test thread meanwhile polls positions, time and recorded addresses,
// so one mutex guards the simulation and the record. A SimulatedStation must outlive the
// EmulatedBaseStation that holds its responder, hence the order of declaration in the tests.
constexpr int kRobots[4] = {4001, 4002, 4003, 4004};

// The simulator behind the emulated base station, with a record of the
// addresses that each command packet carries.
class SimulatedStation {
 public:
  SimulatedStation() {
    sim::Settings settings;
    settings.stepUs = 10000;
    // Without joining, the world holds just the four robots placed here, at x 200 and y 150, 300,
    // 450 and 600.
    settings.join = false;
    for (int k = 0; k < 4; ++k)
      settings.robots.push_back({static_cast<uint16_t>(kRobots[k]), 200, 150.0 + 150 * k, 0});
    std::string error;
    simulation_ = sim::Simulation::create(settings, error);
    // A constructor cannot use ASSERT, so tests must check ready() before the responder
    // dereferences simulation_.
    EXPECT_TRUE(simulation_) << error;
  }
  bool ready() const { return simulation_ != nullptr; }

  quibo::test::BaseStationResponder responder() {
    return [this](std::span<const std::uint8_t> command) {
      if (command.size() != sim::kPacketBytes) return BaseStationReply::failure();
      std::array<std::uint8_t, sim::kPacketBytes> reply{};
      std::lock_guard lock(mutex_);
      simulation_->exchange(command.first<sim::kPacketBytes>(), reply);
      // A set, so a robot that fills several slots of one packet counts once. Slots are 15 bytes
      // after a leading byte, with the address high byte first: slot 2 has it in bytes 44 and 45,
      // where 0x0F 0xA1 gives 4001.
      std::set<int> addresses;
      for (int k = 0; k < 4; ++k)
        addresses.insert(command[1 + 15 * k + 13] << 8 | command[1 + 15 * k + 14]);
      packets_.push_back(addresses);
      return BaseStationReply::data({reply.begin(), reply.end()});
    };
  }

  double x(int address) {
    std::lock_guard lock(mutex_);
    for (const sim::SimRobot &r : simulation_->world().robots()) {
      if (r.address() == address) return r.pose().position.x;
    }
    // No robot has this address.
    return -1;
  }
  int64_t nowUs() {
    std::lock_guard lock(mutex_);
    return simulation_->world().nowUs();
  }
  size_t packets() {
    std::lock_guard lock(mutex_);
    return packets_.size();
  }
  // Whether any packet from number `from` on carried the address.
  bool carriedSince(size_t from, int address) {
    std::lock_guard lock(mutex_);
    for (size_t j = from; j < packets_.size(); ++j) {
      if (packets_[j].count(address)) return true;
    }
    return false;
  }

  // Must be called without mutex_, which nowUs() locks. The ASSERT ends this function but not the
  // calling test.
  void runFor(int64_t simulatedUs) {
    const int64_t until = nowUs() + simulatedUs;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (nowUs() < until && std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(nowUs(), until) << "simulated time stands still";
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<sim::Simulation> simulation_;
  std::vector<std::set<int>> packets_;
};

void driveAll(int speed) {
  for (int a : kRobots) {
    setLeftSpeed(a, static_cast<signed char>(speed));
    setRightSpeed(a, static_cast<signed char>(speed));
  }
}

TEST(DroppedRobots, SendingToOneOfFourDrivingRobotsStopsIt) {
  SimulatedStation simulated;
  ASSERT_TRUE(simulated.ready());
  EmulatedBaseStation station(simulated.responder());
  setRobotAddresses(kRobots, 4);
  driveAll(60);
  startCommunication(kRobots, 4);
  simulated.runFor(500000);
  // Speed 60 is 75 mm/s, so half a second takes the robot from 200 to about 237.
  ASSERT_GT(simulated.x(kRobots[2]), 220) << "driving";

  const unsigned char flags[2] = {0, 0};
  ASSERT_EQ(sendMessageToRobot(kRobots[2], 0, 0, 0, flags, 0, 0, 0, 2'000'000), 0);
  const double stoppedAt = simulated.x(kRobots[2]);
  simulated.runFor(1000000);
  // Still driving, it would have gone some 75 mm further.
  EXPECT_NEAR(simulated.x(kRobots[2]), stoppedAt, 1.0) << "the robot stopped";
  stopCommunication();
}

TEST(DroppedRobots, RobotsDroppedFromTheTableGetNoFurtherCommand) {
  SimulatedStation simulated;
  ASSERT_TRUE(simulated.ready());
  EmulatedBaseStation station(simulated.responder());
  setRobotAddresses(kRobots, 4);
  driveAll(40);
  startCommunication(kRobots, 4);
  simulated.runFor(300000);

  // Stopped first, as a program does before it drops them, then dropped.
  for (int k = 2; k < 4; ++k) {
    stopTransferData();
    setLeftSpeed(kRobots[k], 0);
    setRightSpeed(kRobots[k], 0);
    resumeTransferData();
  }
  for (int k = 2; k < 4; ++k) ASSERT_EQ(waitForUpdate(kRobots[k], 2'000'000), 0);
  setRobotAddresses(kRobots, 2);
  // With 30 packets recorded, indexes 0 to 29, the check starts at 32 and lets packets 30 and 31
  // pass.
  const size_t from = simulated.packets() + 2;  // one may have been under way
  simulated.runFor(1000000);
  for (int k = 2; k < 4; ++k) {
    EXPECT_FALSE(simulated.carriedSince(from, kRobots[k])) << "robot " << kRobots[k];
    EXPECT_EQ(getIdFromAddress(kRobots[k]), -1);
  }
  // Also proves that packets were recorded after `from`; with none, the checks above would pass
  // emptily.
  EXPECT_TRUE(simulated.carriedSince(from, kRobots[1]));
  stopCommunication();
}

}  // namespace
