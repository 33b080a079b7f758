// A simulator run.
#include "simulation.h"

#include <algorithm>

#include "sim-constants.h"
#include "svg-picture.h"

namespace sim {

// The settings are checked by building the world's setup first, so a failed check returns before
// any Simulation exists.
std::unique_ptr<Simulation> Simulation::create(const Settings &settings, std::string &error) {
  WorldSetup setup;
  if (!buildWorldSetup(settings, setup, error)) return nullptr;
  return std::unique_ptr<Simulation>(new Simulation(settings, std::move(setup)));
}

// Members initialise in the order the class declares them: station_ is built from settings_ and
// *world_, so it must stay declared after both.
Simulation::Simulation(Settings settings, WorldSetup setup)
    : settings_(std::move(settings)),
      world_(std::make_unique<World>(std::move(setup))),
      station_(*world_, settings_.link),
      last_(std::chrono::steady_clock::now()) {}

void Simulation::exchange(std::span<const uint8_t, kPacketBytes> command,
                          std::span<uint8_t, kPacketBytes> reply) {
  int64_t elapsed = settings_.stepUs;
  if (elapsed == 0) {
    const auto now = std::chrono::steady_clock::now();
    elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - last_).count();
    // Time beyond the cap is dropped, not carried over, because last_ still moves to now.
    elapsed = std::clamp<int64_t>(elapsed, 0, kMaxRealTimeGapUs);
    last_ = now;
  }
  station_.exchange(command, reply, elapsed);
}

bool Simulation::finish(std::string &error) {
  if (settings_.svgPath.empty()) return true;
  if (!writeFileAtomically(settings_.svgPath, renderSvg(*world_), error)) {
    // The right side is evaluated before the assignment, so the writer's own reason survives at
    // the end of the message.
    error = "cannot write the picture to '" + settings_.svgPath + "': " + error;
    return false;
  }
  return true;
}

}  // namespace sim
