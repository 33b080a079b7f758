// The key map as one table of cases, for both ways of reading the keyboard:
// the key as curses delivers it and as a Windows virtual key, the demo state
// before and after, and the library calls the key makes.
#pragma once
#include <string>
#include <vector>

#include "demo-state-snapshot.h"

namespace demotest {

// One row of the table: a test restores the state before, sends the key in the form its build
// reads, then compares the whole state and the library calls. A variable the key should leave
// alone is therefore checked as well.
struct KeyCase {
  const char *name;
  // The character itself for printable keys; the arrows are 258 to 261 for down, up, left and
  // right.
  int cursesCode;
  // Letters have the code of their capital, so 'a' is 0x41. Plus and minus are those of the number
  // pad, 0x6B and 0x6D.
  int virtualKey;
  Snapshot before;
  Snapshot after;
  // Compared in order and in full; an empty list means the key must make no library call.
  std::vector<std::string> calls;
};

// A robot on the move: robot 2 current, speed 30, wheels 7/-7, LEDs 50.
inline constexpr Snapshot moving{
    .left = 7, .right = -7, .speed = 30, .red = 50, .green = 50, .blue = 50, .robot = 2};

// Works on a copy, so moving itself stays as it is. The speed is kept: with(moving, -30, 30) still
// has speed 30.
constexpr Snapshot with(Snapshot s, int left, int right) {
  s.left = left;
  s.right = right;
  return s;
}

// Leaves the wheels at their old values, which is what the plus and minus rows check.
constexpr Snapshot withSpeed(Snapshot s, int speed) {
  s.speed = speed;
  return s;
}

// The library call that sets a robot's wheels to 0.
inline std::vector<std::string> stopped(int address) {
  return {"setSpeeds(" + std::to_string(address) + ",0,0)"};
}

inline const std::vector<KeyCase> &sharedKeyCases() {
  static const std::vector<KeyCase> cases = {
      {"up at start drives with speed 0", 259, 0x26, {}, {}, {}},
      {"up", 259, 0x26, moving, with(moving, 30, 30), {}},
      {"down", 258, 0x28, moving, with(moving, -30, -30), {}},
      {"left", 260, 0x25, moving, with(moving, 0, 30), {}},
      {"right", 261, 0x27, moving, with(moving, 30, 0), {}},
      {"a pivots counterclockwise", 'a', 0x41, moving, with(moving, -30, 30), {}},
      {"s pivots clockwise", 's', 0x53, moving, with(moving, 30, -30), {}},
      {"up with a negative speed",
       259,
       0x26,
       {.speed = -20},
       {.left = -20, .right = -20, .speed = -20},
       {}},
      {"a with a negative speed",
       'a',
       0x41,
       {.speed = -20},
       {.left = 20, .right = -20, .speed = -20},
       {}},
      {"plus steps the speed, not the wheels", '+', 0x6B, moving, withSpeed(moving, 35), {}},
      {"plus reaches 100", '+', 0x6B, {.speed = 95}, {.speed = 100}, {}},
      {"plus stops at 100", '+', 0x6B, {.speed = 100}, {.speed = 100}, {}},
      {"minus steps the speed down", '-', 0x6D, moving, withSpeed(moving, 25), {}},
      {"minus goes below 0", '-', 0x6D, {}, {.speed = -5}, {}},
      {"minus reaches -100", '-', 0x6D, {.speed = -95}, {.speed = -100}, {}},
      {"minus stops at -100", '-', 0x6D, {.speed = -100}, {.speed = -100}, {}},
      {"space resets speed and LEDs, not the wheels",
       ' ',
       0x20,
       moving,
       {.left = 7, .right = -7, .robot = 2},
       {}},
      {"r raises red", 'r', 0x52, {.red = 99}, {.red = 100}, {}},
      {"r stops at 100", 'r', 0x52, {.red = 100}, {.red = 100}, {}},
      {"e lowers red", 'e', 0x45, {.red = 1}, {}, {}},
      {"e stops at 0", 'e', 0x45, {}, {}, {}},
      {"g raises green", 'g', 0x47, {.green = 41}, {.green = 42}, {}},
      {"g stops at 100", 'g', 0x47, {.green = 100}, {.green = 100}, {}},
      {"f lowers green", 'f', 0x46, {.green = 42}, {.green = 41}, {}},
      {"f stops at 0", 'f', 0x46, {}, {}, {}},
      {"b raises blue", 'b', 0x42, {.blue = 5}, {.blue = 6}, {}},
      {"b stops at 100", 'b', 0x42, {.blue = 100}, {.blue = 100}, {}},
      {"v lowers blue", 'v', 0x56, {.blue = 6}, {.blue = 5}, {}},
      {"v stops at 0", 'v', 0x56, {}, {}, {}},
      {"q sets the quit flag",
       'q',
       0x51,
       moving,
       {.left = 7,
        .right = -7,
        .speed = 30,
        .red = 50,
        .green = 50,
        .blue = 50,
        .robot = 2,
        .exit = 1},
       {}},
      // The robot left behind is stopped; the new one starts stopped, with
      // its own LED levels (0: it has had none), and the speed stays.
      {"0 makes robot 0 current", '0', 0x30, moving, {.speed = 30, .robot = 0}, stopped(33)},
      {"1 makes robot 1 current", '1', 0x31, moving, {.speed = 30, .robot = 1}, stopped(33)},
      {"2 makes robot 2 current", '2', 0x32, {}, {.robot = 2}, stopped(11)},
      {"3 makes robot 3 current", '3', 0x33, moving, {.speed = 30, .robot = 3}, stopped(33)},
      {"2 when robot 2 is current stops nothing", '2', 0x32, moving, moving, {}},
      {"k calibrates the current robot", 'k', 0x4B, moving, moving, {"calibrateSensors(33)"}},
      {"k calibrates robot 0 at start", 'k', 0x4B, {}, {}, {"calibrateSensors(11)"}},
  };
  return cases;
}

}  // namespace demotest
