// Filing the walls by place, and what a robot's body runs into.
#include "surroundings.h"

#include <algorithm>

namespace sim {

namespace {

// A little wider than the farthest look (kRobotReachMm to either side), so
// that a look covers at most three cells a side.
constexpr double kCellMm = 160;

UniformGrid::Box boundsOf(const Segment &s) {
  return {{std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y)},
          {std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y)}};
}

}  // namespace

Surroundings::Surroundings(const Arena &arena)
    : arena_(arena),
      wallGrid_(arena.width, arena.height, kCellMm),
      robotGrid_(arena.width, arena.height, kCellMm) {
  fileWalls();
  robotBoxes_.reserve(kMaxSimRobots);
}

void Surroundings::fileWalls() {
  wallGrid_ = UniformGrid(arena_.width, arena_.height, kCellMm);
  robotGrid_ = UniformGrid(arena_.width, arena_.height, kCellMm);
  walls_.clear();
  std::vector<UniformGrid::Box> reach;
  for (const Segment &s : arena_.walls()) {
    walls_.push_back({s, boundsOf(s)});
    const Vec2 margin{kWallReachMm, kWallReachMm};
    reach.push_back({walls_.back().bounds.lo - margin, walls_.back().bounds.hi + margin});
  }
  wallGrid_.fill(reach);
}

bool Surroundings::bodyBlocked(Vec2 centre) const {
  if (!arena_.onTable(centre)) return true;
  constexpr double kRadius2 = kRobotRadiusMm * kRobotRadiusMm;
  const std::span<const int> near = wallsNear(centre);
  return std::any_of(near.begin(), near.end(), [&](int w) {
    const Wall &wall = walls_[w];
    return !wall.clearlyFartherThan(kRobotRadiusMm, centre) &&
           squaredDistanceToSegment(centre, wall.segment) < kRadius2;
  });
}

}  // namespace sim
