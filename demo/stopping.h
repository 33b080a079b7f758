// Stopping robots: no robot is left driving when the demo stops attending to
// it (the help screen, another robot chosen, a suspend, the end of the demo).
#pragma once
#include <cstdint>

namespace quibodemo {

// How long the end of the demo waits for the robots to confirm their stop.
inline constexpr int kStopConfirmMs = 300;

// Wheel speeds 0 for robot `robot` (0..3) in the library, at once; the demo
// state is left as it is.
void stopWheels(uint32_t robot);
// Wheel speeds 0 for all four robots, then waits until each has received
// them (the library's delivery state) or kStopConfirmMs has passed. Returns
// the robots that did not confirm, bit r for robot r.
unsigned stopAllRobots();
// After the terminal is restored: names the robots whose stop was not
// confirmed, if any.
void reportUnconfirmedStops(unsigned robots);

}  // namespace quibodemo
