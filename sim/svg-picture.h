// A picture of a run: the arena, every robot's path, its final pose and the
// colour of its LED, with a legend, a scale bar, the run time and the number
// of robots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "world.h"

namespace sim {

struct PictureRobot {
  uint16_t address = 0;
  Pose start, pose;
  Command command;
  bool asleep = false;
  std::vector<Vec2> path;
};

// What the picture shows, copied out of the world, so that drawing it needs no
// lock on the running simulation.
struct Picture {
  Arena arena;
  int64_t nowUs = 0;
  std::vector<PictureRobot> robots;
};

Picture takePicture(const World &world);
std::string renderSvg(const Picture &picture);
inline std::string renderSvg(const World &world) { return renderSvg(takePicture(world)); }

// Replaces the file at path with text as one step: the text goes to a new file
// beside it, which is then renamed over it, so that a reader sees either the
// old file or the whole new one. Refuses when path names something other than
// a regular file (a symbolic link, a directory). On failure error says why and
// nothing is left behind.
bool writeFileAtomically(const std::string &path, const std::string &text, std::string &error);

}  // namespace sim
