// Filing the walls by place, and what a robot's body runs into.
#include "surroundings.h"

#include <algorithm>

namespace sim {

namespace {

// The grid's cells are about as wide as the farthest look, so that a look
// covers a few cells.
constexpr double kCellMm = 160;

UniformGrid::Box reachOf(const Segment &s) {
  return {{std::min(s.a.x, s.b.x) - kWallReachMm, std::min(s.a.y, s.b.y) - kWallReachMm},
          {std::max(s.a.x, s.b.x) + kWallReachMm, std::max(s.a.y, s.b.y) + kWallReachMm}};
}

}  // namespace

Surroundings::Surroundings(const Arena &arena)
    : arena_(arena),
      wallSegments_(arena.walls()),
      walls_(arena.width, arena.height, kCellMm),
      robots_(arena.width, arena.height, kCellMm) {
  std::vector<UniformGrid::Box> reach;
  for (const Segment &s : wallSegments_) reach.push_back(reachOf(s));
  walls_.fill(reach);
  robotBoxes_.reserve(kMaxSimRobots);
}

bool Surroundings::bodyBlocked(Vec2 centre) const {
  if (!arena_.onTable(centre)) return true;
  constexpr double kRadius2 = kRobotRadiusMm * kRobotRadiusMm;
  const std::span<const int> near = wallsNear(centre);
  return std::any_of(near.begin(), near.end(), [&](int w) {
    return squaredDistanceToSegment(centre, wallSegments_[w]) < kRadius2;
  });
}

}  // namespace sim
