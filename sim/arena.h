// The arena: a rectangular table from (0, 0) to (width, height), walls along
// some of its sides and anywhere on it, dark lines on its light floor, and
// nothing past the sides without a wall (the table's edge).
#pragma once

#include <vector>

#include "geometry.h"

namespace sim {

enum class Side { kLeft, kBottom, kRight, kTop };
inline constexpr int kSides = 4;

enum class Floor { kLight, kDark, kVoid };

struct DarkLine {
  Segment segment;
  double width;
};

struct DarkRing {
  Vec2 centre;
  double radius, width;
};

struct Arena {
  double width = 0, height = 0;
  bool sideWall[kSides] = {};       // indexed by Side
  std::vector<Segment> extraWalls;  // walls standing on the table
  std::vector<DarkLine> lines;
  std::vector<DarkRing> rings;

  // The side walls, then the extra walls.
  std::vector<Segment> walls() const;
  Floor floorAt(Vec2 p) const;
  bool onTable(Vec2 p) const;
  // True when a disc of this radius at centre would overlap a wall, or when
  // the centre would be past the table's edge (the robot would fall off).
  bool blocks(Vec2 centre, double radius) const;
  // Distance from centre to the nearest wall or table side.
  double clearance(Vec2 centre) const;
};

// Walls on the left, bottom and top, the edge on the right; a dark ring and a
// dark line before the edge.
Arena defaultArena();

}  // namespace sim
