// The arena's floor, walls and edge.
#include "arena.h"

#include <algorithm>
#include <cmath>

#include "sim-constants.h"

namespace sim {

Segment sideSegment(const Arena &a, Side s) {
  switch (s) {
    case Side::kLeft:
      return {{0, 0}, {0, a.height}};
    case Side::kBottom:
      return {{0, 0}, {a.width, 0}};
    case Side::kRight:
      return {{a.width, 0}, {a.width, a.height}};
    case Side::kTop:
      break;
  }
  return {{0, a.height}, {a.width, a.height}};
}

// Derived afresh from the current width and height on each call, so the side walls follow the
// table after grow().
std::vector<Segment> Arena::walls() const {
  std::vector<Segment> all;
  for (int s = 0; s < kSides; ++s) {
    if (sideWall[s]) all.push_back(sideSegment(*this, static_cast<Side>(s)));
  }
  all.insert(all.end(), extraWalls.begin(), extraWalls.end());
  return all;
}

bool Arena::onTable(Vec2 p) const { return p.x >= 0 && p.x <= width && p.y >= 0 && p.y <= height; }

// Void is settled first, and a line wins over a ring; both answer kDark, so overlaps need no care.
Floor Arena::floorAt(Vec2 p) const {
  if (!onTable(p)) return Floor::kVoid;
  for (const DarkLine &l : lines) {
    if (distanceToSegment(p, l.segment) <= l.width / 2) return Floor::kDark;
  }
  for (const DarkRing &r : rings) {
    // A band centred on the circle: radius 100 and width 10 make distances 95 to 105 dark, both
    // ends included.
    if (std::abs(length(p - r.centre) - r.radius) <= r.width / 2) return Floor::kDark;
  }
  return Floor::kLight;
}

// At a side without a wall only the centre counts, so the disc may overhang the edge. A disc that
// just touches a wall is not blocked.
bool Arena::blocks(Vec2 centre, double radius) const {
  if (!onTable(centre)) return true;
  // Side walls stand along the table's sides, so the distance to one is the
  // distance to its side.
  const double toSide[kSides] = {centre.x, centre.y, width - centre.x, height - centre.y};
  // The toSide entries must keep the order of Side, because s indexes both arrays.
  for (int s = 0; s < kSides; ++s) {
    if (sideWall[s] && toSide[s] < radius) return true;
  }
  for (const Segment &w : extraWalls) {
    if (distanceToSegment(centre, w) < radius) return true;
  }
  return false;
}

// Unlike blocks(), this counts open sides as well; past a side the result is negative.
double Arena::clearance(Vec2 centre) const {
  double d = std::min({centre.x, centre.y, width - centre.x, height - centre.y});
  for (const Segment &w : extraWalls) d = std::min(d, distanceToSegment(centre, w));
  return d;
}

bool Arena::grow() {
  // Tested before anything moves, so a refused grow() leaves the table as it was.
  if (growStepMm <= 0 || height + growStepMm > kMaxDefaultTableHeightMm) return false;
  for (DarkLine &l : lines) {
    // Only b moves, so a line that follows the top must have its upper end in b. Extra walls and
    // rings stay where they are.
    if (l.followsTop) l.segment.b.y += growStepMm;
  }
  height += growStepMm;
  return true;
}

Arena defaultArena() {
  Arena a;
  a.width = kDefaultTableWidthMm;
  a.height = kDefaultTableHeightMm;
  a.sideWall[static_cast<int>(Side::kLeft)] = true;
  a.sideWall[static_cast<int>(Side::kBottom)] = true;
  a.sideWall[static_cast<int>(Side::kTop)] = true;
  a.rings.push_back({{kDefaultRing[0], kDefaultRing[1]}, kDefaultRing[2], kDefaultLineWidthMm});
  a.lines.push_back({{{kDefaultEdgeLineX, kDefaultEdgeLineInsetMm},
                      {kDefaultEdgeLineX, a.height - kDefaultEdgeLineInsetMm}},
                     kDefaultLineWidthMm,
                     true});
  a.growStepMm = kDefaultGrowStepMm;
  return a;
}

}  // namespace sim
