// What a robot can sense or bump into, found by place: the arena's walls,
// filed once under the grid cells they may be sensed from, and the robots,
// filed under the cell of their position at the start of each sub-step.
#pragma once

#include <span>
#include <vector>

#include "arena.h"
#include "geometry.h"
#include "sim-constants.h"
#include "uniform-grid.h"

namespace sim {

// Looking for what is near with this much to spare is exact: rounding moves a
// distance by far less, so nothing left out could have changed a reading.
inline constexpr double kCullSlackMm = 1.0;
// From a robot's centre, the farthest a wall may be and still be sensed or
// touched: the sensors sit on the rim and read nothing from their range on.
inline constexpr double kWallReachMm = kRobotRadiusMm + kProximityRangeMm + kCullSlackMm;
// The same for the centre of another robot.
inline constexpr double kRobotReachMm = kWallReachMm + kRobotRadiusMm;

class Surroundings {
 public:
  // Keeps a reference to the arena, which must outlive this.
  explicit Surroundings(const Arena &arena);

  const Arena &arena() const { return arena_; }
  // Files the arena's walls afresh, after the arena changed its size; the
  // robots are to be placed again after it.
  void fileWalls();

  // Files the robots under their cells afresh: positionOf(i) for i < count.
  template <class PositionOf>
  void placeRobots(int count, PositionOf &&positionOf) {
    robotBoxes_.clear();
    for (int i = 0; i < count; ++i) {
      const Vec2 p = positionOf(i);
      robotBoxes_.push_back({p, p});
    }
    robotGrid_.fill(robotBoxes_);
    driftMm_ = 0;
  }
  // The robots may have moved by up to this much more since they were placed.
  void allowDrift(double mm) { driftMm_ += mm; }

  struct Wall {
    Segment segment;
    UniformGrid::Box bounds;  // the smallest upright box around it
    // Whether every point of the wall is farther than d from p, judged by its box.
    bool clearlyFartherThan(double d, Vec2 p) const {
      return p.x + d < bounds.lo.x || p.x - d > bounds.hi.x || p.y + d < bounds.lo.y ||
             p.y - d > bounds.hi.y;
    }
  };
  // Every wall within kWallReachMm of p (and perhaps others), each once.
  std::span<const int> wallsNear(Vec2 p) const { return wallGrid_.itemsAt(p); }
  const Wall &wall(int index) const { return walls_[index]; }

  // Visits the number of every robot that may now be within radius of p (and
  // perhaps others), each once, until visit returns true; whether it did.
  template <class Visit>
  bool visitRobotsNear(Vec2 p, double radius, Visit &&visit) const {
    const double r = radius + driftMm_;
    return robotGrid_.visit({{p.x - r, p.y - r}, {p.x + r, p.y + r}}, visit);
  }

  // Whether a robot's body at centre would overlap a wall or stand past the
  // table's edge.
  bool bodyBlocked(Vec2 centre) const;

 private:
  const Arena &arena_;
  std::vector<Wall> walls_;  // the side walls, then the walls on the table
  UniformGrid wallGrid_, robotGrid_;
  std::vector<UniformGrid::Box> robotBoxes_;
  double driftMm_ = 0;
};

}  // namespace sim
