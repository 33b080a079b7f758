// A look into the running simulator from outside the link, for tests and
// tools built with the simulator's objects (not exported by the library).
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

struct RobotView {
  uint16_t address = 0;
  double x = 0, y = 0, headingDeg = 0;  // true pose in the arena, mm and degrees
  bool asleep = false;
  uint8_t red = 0, green = 0, blue = 0, smallLeds = 0;
  uint8_t firstFlags = 0, secondFlags = 0;
  int proximityOffset[8] = {};
  double batteryAdc = 0;
};

// The robots of the open link's arena; empty while the link is closed.
std::vector<RobotView> simulatedRobots();
// Simulated time since the link opened, in microseconds; 0 while closed.
int64_t simulatedMicros();

}  // namespace sim
