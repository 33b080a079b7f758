// A picture of a run: the arena, every robot's path, its final pose and the
// colour of its LED.
#pragma once

#include <string>

#include "world.h"

namespace sim {

std::string renderSvg(const World &world);

// Writes text to path, replacing a regular file there; never follows a
// symbolic link in the last component. On failure error says why.
bool writeTextFile(const std::string &path, const std::string &text, std::string &error);

}  // namespace sim
