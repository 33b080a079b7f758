// Scene files: an arena of one's own and the robots' start poses, one
// directive a line ('#' starts a comment):
//   table WIDTH HEIGHT              first, once; mm, 100..10000
//   walls SIDE...                   sides with a wall: left bottom right top, or none
//   wall X1 Y1 X2 Y2                a wall standing on the table
//   line X1 Y1 X2 Y2 [WIDTH]        a dark line on the floor (width 20 mm unless given)
//   ring X Y RADIUS [WIDTH]         a dark circle
//   robot ADDRESS X Y HEADING [SELECTOR]   heading in degrees, counterclockwise from +x
//   join on|off                     whether other addresses join when commanded
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arena.h"
#include "world.h"

namespace sim {

struct Scene {
  Arena arena;
  std::vector<StartPose> robots;
  std::optional<bool> join;
};

inline constexpr size_t kMaxSceneBytes = 64 * 1024;
inline constexpr size_t kMaxSceneLineBytes = 256;
inline constexpr size_t kMaxSceneWalls = 64;
inline constexpr size_t kMaxSceneDarkShapes = 64;

// On failure error says which line and what is wrong.
bool parseScene(std::string_view text, Scene &scene, std::string &error);
// Reads a regular file of at most kMaxSceneBytes and parses it.
bool loadSceneFile(const std::string &path, Scene &scene, std::string &error);

// Start poses must stand on the table, clear of walls and of one another.
bool checkStartPoses(const Arena &arena, const std::vector<StartPose> &poses, std::string &error);

}  // namespace sim
