// One simulated robot: a disc on two wheels with its sensors, its odometry
// and its on-board behaviours. It keeps the last command it received and
// drives by it until the next one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "arena.h"
#include "geometry.h"
#include "radio-format.h"
#include "rng.h"
#include "surroundings.h"

namespace sim {

struct Pose {
  Vec2 position;
  double heading = 0;  // radians, counterclockwise from +x
};

class SimRobot {
 public:
  SimRobot(uint16_t address, Pose start, Rng &placementRng);

  uint16_t address() const { return address_; }
  const Pose &pose() const { return pose_; }
  const Pose &startPose() const { return start_; }
  const Command &command() const { return command_; }
  bool asleep() const { return asleep_; }
  double batteryAdc() const { return battery_; }
  const std::vector<Vec2> &path() const { return path_; }
  int proximityOffset(int sensor) const { return proximityOffset_[sensor]; }
  void setSelector(uint8_t position) { selector_ = position; }

  // A command slot for this robot has arrived.
  void receive(const Command &c);

  // Wheel speeds after the on-board behaviours, in speed units.
  struct Wheels {
    int left = 0, right = 0;
  };
  // The robots of all are the ones that near files by number, this one among them.
  Wheels decideWheels(const Surroundings &near, std::span<const SimRobot> all);
  // Moves the robot for dt microseconds with these wheel speeds; a move into
  // a wall, past the edge or into another robot is not made, but the wheels
  // still turn (and so count steps).
  void move(Wheels w, int64_t dtUs, const Surroundings &near, std::span<const SimRobot> all);
  void recordPath(int64_t nowUs);

  // Noise-free proximity of each sensor, 0 (nothing in range) to 1 (saturated).
  void proximityCloseness(const Surroundings &near, std::span<const SimRobot> all,
                          double (&closeness)[8]) const;
  // Noise-free floor reading under each ground sensor.
  void groundLevels(const Arena &arena, double (&level)[4], double (&ambient)[4]) const;
  // What the robot would report now.
  Readings readings(const Surroundings &near, std::span<const SimRobot> all, Rng &noise) const;

  // The next report type of the rotation 3, 4, 5, 6, 7.
  uint8_t takeNextReportType();

 private:
  uint16_t address_;
  Pose start_, pose_;
  Command command_;
  bool asleep_ = false;
  bool odometryRequestSeen_ = false;
  int64_t leftTravel_ = 0, rightTravel_ = 0;  // speed units x microseconds
  Pose odometry_;  // the robot's own estimate, from where it was last restarted
  double battery_;
  uint8_t selector_ = 0;
  int proximityOffset_[8];
  int reportIndex_ = 0;
  int avoidTurn_ = 0;       // committed turn of the obstacle avoidance: +1 left, -1 right
  std::vector<Vec2> path_;  // grows in blocks, thinned in place
  int64_t pathIntervalUs_, lastPathUs_ = 0;
};

}  // namespace sim
