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
  bool followsTop = false;  // its upper end moves with the top side when the table grows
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
  // The default table grows upward by this much whenever a robot that joins
  // finds no free spot on it; 0: the table keeps its size (a scene's table).
  double growStepMm = 0;

  // The side walls, then the extra walls.
  std::vector<Segment> walls() const;
  Floor floorAt(Vec2 p) const;
  bool onTable(Vec2 p) const;
  // True when a disc of this radius at centre would overlap a wall, or when
  // the centre would be past the table's edge (the robot would fall off).
  bool blocks(Vec2 centre, double radius) const;
  // Distance from centre to the nearest wall or table side.
  double clearance(Vec2 centre) const;
  // Moves the top side (and its wall) up by growStepMm; false when this table
  // does not grow or has reached its largest size.
  bool grow();
};

// The segment along one side of the table.
Segment sideSegment(const Arena &a, Side s);

// Walls on the left, bottom and top, the edge on the right; a dark ring and a
// dark line before the edge. It grows upward as robots join that find no room.
Arena defaultArena();

}  // namespace sim
