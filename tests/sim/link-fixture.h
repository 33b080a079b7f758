// The library's public interface on the simulator: settings through the
// QUIBO_SIM_ variables, waits on simulated time, a look at the true poses.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "poll-until.h"
#include "quibolink.h"
#include "sim-view.h"

namespace simtest {

inline constexpr const char *kSimVariables[] = {
    "QUIBO_SIM_SEED",     "QUIBO_SIM_LOSS",   "QUIBO_SIM_ROBOT_LOSS", "QUIBO_SIM_ROBOTS",
    "QUIBO_SIM_SCENE",    "QUIBO_SIM_JOIN",   "QUIBO_SIM_STEP_US",    "QUIBO_SIM_SVG",
    "QUIBO_SIM_STATIONS", "QUIBO_SIM_UNPLUG", "QUIBO_SIM_REPLAY"};

// Sets exactly these QUIBO_SIM_ variables for the test, the others unset.
class SimEnvironment {
 public:
  explicit SimEnvironment(const std::map<std::string, std::string> &vars) {
    for (const char *name : kSimVariables) {
      if (const char *v = std::getenv(name)) saved_[name] = v;
      ::unsetenv(name);
    }
    for (const auto &[name, value] : vars) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~SimEnvironment() {
    for (const char *name : kSimVariables) ::unsetenv(name);
    for (const auto &[name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  SimEnvironment(const SimEnvironment &) = delete;
  SimEnvironment &operator=(const SimEnvironment &) = delete;

 private:
  std::map<std::string, std::string> saved_;
};

// Polls until done() or the real-time bound passes; tells which.
inline bool waitUntil(const std::function<bool()> &done,
                      std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  return quibo::test::pollUntil(done, bound);
}

// Waits until this much simulated time has passed.
inline void runSimulatedFor(int64_t us) {
  const int64_t until = sim::simulatedMicros() + us;
  ASSERT_TRUE(waitUntil([&] { return sim::simulatedMicros() >= until; }))
      << "simulated time stands still";
}

inline std::optional<sim::RobotView> trueState(uint16_t address) {
  for (const sim::RobotView &v : sim::simulatedRobots()) {
    if (v.address == address) return v;
  }
  return std::nullopt;
}

// Both wheels at once: no exchange sends one new speed with one old.
inline void setWheels(int address, signed char left, signed char right) {
  setSpeeds(address, left, right);
}

// Starts the link for these robots and stops it at the end of the test. The
// library keeps its table over a stop, so the robots' commands start from
// rest: stopped, LEDs off, no flags, awake.
class Link {
 public:
  explicit Link(std::vector<int> addresses) : addresses_(std::move(addresses)) {
    setRobotAddresses(addresses_.data(), static_cast<int>(addresses_.size()));
    for (int a : addresses_) {
      setLeftSpeed(a, 0);
      setRightSpeed(a, 0);
      setRed(a, 0);
      setGreen(a, 0);
      setBlue(a, 0);
      turnOffSmallLeds(a);
      disableSleep(a);
      resetFlagTX(a);
    }
    startCommunication(addresses_.data(), static_cast<int>(addresses_.size()));
  }
  ~Link() { stopCommunication(); }
  Link(const Link &) = delete;
  Link &operator=(const Link &) = delete;

 private:
  std::vector<int> addresses_;
};

}  // namespace simtest
