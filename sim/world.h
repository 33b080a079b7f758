// The arena and the robots in it, and simulated time.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "arena.h"
#include "rng.h"
#include "sim-robot.h"
#include "surroundings.h"

namespace sim {

struct StartPose {
  uint16_t address = 0;
  double x = 0, y = 0, headingDeg = 0;
  uint8_t selector = 0;
};

struct WorldSetup {
  Arena arena;
  std::vector<StartPose> robots;  // standing in the arena from the start
  bool join = true;               // other addresses join when first commanded
  uint64_t seed = 1;
};

class World {
 public:
  explicit World(WorldSetup setup);
  // Its surroundings refer to its arena.
  World(const World &) = delete;
  World &operator=(const World &) = delete;

  const Arena &arena() const { return arena_; }
  const std::vector<SimRobot> &robots() const { return robots_; }
  // The arena and the robots by place, for what a robot senses now.
  const Surroundings &surroundings() const { return surroundings_; }
  int64_t nowUs() const { return nowUs_; }

  // The robot with this address, or nullptr.
  SimRobot *find(uint16_t address);
  // The robot with this address; one that is not yet in the arena joins it at
  // a free spot, if joining is on, the address is not 0 (what the host sends
  // for table entries not in use) and there is room. nullptr otherwise.
  SimRobot *findOrJoin(uint16_t address);

  // Lets dtUs of simulated time pass, in short sub-steps.
  void advance(int64_t dtUs);

  // Sensor noise and reply loss draw from their own sequences, so that one
  // does not shift the other.
  Rng &noise() { return noise_; }
  Rng &loss() { return loss_; }

 private:
  bool isFree(Vec2 p, double margin) const;
  std::optional<Pose> freeSpot();
  void placeRobots();
  std::optional<Pose> randomSpot(double margin);
  void step(int64_t dtUs);

  Arena arena_;
  Surroundings surroundings_;
  bool join_;
  std::vector<SimRobot> robots_;
  std::vector<SimRobot::Wheels> wheels_;  // of one sub-step, reused
  int homeSpotsUsed_ = 0;
  std::bitset<65536> noRoomFor_;  // addresses for which no free spot was found
  int64_t nowUs_ = 0;
  Rng placement_, noise_, loss_;
};

}  // namespace sim
