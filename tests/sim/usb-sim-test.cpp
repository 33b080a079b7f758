// The real library, through real libusb, on the emulated USB base station
// whose answers come from the simulator: a simulated robot driven end to end.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "emulated-base-station.h"
#include "quibolink.h"
#include "sim-constants.h"
#include "simulation.h"

using quibo::test::BaseStationReply;
using quibo::test::EmulatedBaseStation;

// Runs the public API against a simulated robot and compares what the library reports with the
// simulator's own state. Commands travel from the setters through the emulated device to the
// responder, which steps the simulation and returns its reply. One mutex guards the simulation
// between the two threads.
TEST(SimulatorOnEmulatedUsb, RealLibraryDrivesASimulatedRobot) {
  constexpr int kAddress = 3001;
  sim::Settings settings;
  settings.stepUs = 10000;
  settings.join = false;
  settings.robots = {{kAddress, 300, 400, 0}};
  std::string error;
  std::unique_ptr<sim::Simulation> simulation = sim::Simulation::create(settings, error);
  ASSERT_TRUE(simulation) << error;

  // The responder runs on umockdev's thread, the checks on this one.
  std::mutex mutex;
  // The plain auto return type hands back a copy made under the lock, so no reference into the
  // world outlives it.
  auto simulated = [&](auto read) {
    std::lock_guard lock(mutex);
    return read(simulation->world());
  };
  // Declared after the mutex and simulation it captures, so it is destroyed before them.
  EmulatedBaseStation station([&](std::span<const std::uint8_t> command) {
    // The fixed-size first() below requires at least this many bytes.
    if (command.size() != sim::kPacketBytes) return BaseStationReply::failure();
    std::array<std::uint8_t, sim::kPacketBytes> reply{};
    {
      std::lock_guard lock(mutex);
      simulation->exchange(command.first<sim::kPacketBytes>(), reply);
    }
    return BaseStationReply::data({reply.begin(), reply.end()});
  });

  int address = kAddress;
  startCommunication(&address, 1);
  setLeftSpeed(kAddress, 40);
  setRightSpeed(kAddress, 40);
  setRed(kAddress, 100);
  // The loop waits for simulated time; this real-time bound ends it if exchanges stall.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (simulated([](const sim::World &w) { return w.nowUs(); }) < 2000000 &&
         std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int reported = getOdomXpos(kAddress);
  const int ground = getGround(kAddress, 0);
  const int accZ = getAccZ(kAddress);
  stopCommunication();

  const auto [x, red] = simulated([](const sim::World &w) {
    const sim::SimRobot &r = w.robots().at(0);
    return std::pair{r.pose().position.x, r.command().red};
  });
  EXPECT_GT(x - 300, 90) << "2 s at 50 mm/s";
  // The robot may drive on between the odometry reading and the stop: at 50 mm/s, 5 mm allows 100
  // ms, or ten steps of 10 ms.
  EXPECT_NEAR(reported, x - 300, 5) << "odometry as the library decoded it";
  EXPECT_NEAR(ground, sim::kGroundLight, 10);
  EXPECT_EQ(accZ, sim::kAccOneG);
  EXPECT_EQ(red, 100);
}
