// One run of the simulator, from the link's open to its close: the settings,
// the world and the base station, and the clock that moves time on.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "base-station.h"
#include "settings.h"
#include "world.h"

namespace sim {

class Simulation {
 public:
  // nullptr, with error set, when the settings ask for something impossible.
  static std::unique_ptr<Simulation> create(const Settings &settings, std::string &error);

  // One exchange. In step mode simulated time moves on by the step; else by
  // the real time since the previous exchange (at most kMaxRealTimeGapUs).
  void exchange(std::span<const uint8_t, kPacketBytes> command,
                std::span<uint8_t, kPacketBytes> reply);

  // Writes the picture, if one was asked for; false with error on failure.
  bool finish(std::string &error);

  const World &world() const { return *world_; }
  const Settings &settings() const { return settings_; }

 private:
  Simulation(Settings settings, WorldSetup setup);

  Settings settings_;
  std::unique_ptr<World> world_;
  BaseStation station_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace sim
