// The demo state (the program's own, demo/demo-state.cpp) read and set as one
// value, and brought back to its start between cases.
#include "demo-state-snapshot.h"

#include <cstring>

#include "demo-state.h"

namespace demotest {

using namespace quibodemo;

std::ostream &operator<<(std::ostream &os, const Snapshot &s) {
  // The fields are int, so they print as numbers; 8-bit values would print as characters.
  return os << "{wheels " << s.left << "/" << s.right << ", speed " << s.speed << ", rgb " << s.red
            << "/" << s.green << "/" << s.blue << ", robot " << s.robot << ", exit " << s.exit
            << "}";
}

void resetDemoState() {
  const int addresses[4] = {11, 22, 33, 44};
  std::memcpy(robotAddress, addresses, sizeof robotAddress);
  std::memset(robProx, 0, sizeof robProx);
  std::memset(robGround, 0, sizeof robGround);
  restore(Snapshot{});
  // robotLeds and keySampleDueMs are not part of Snapshot, so restore() does not reach them and
  // they are cleared here.
  std::memset(robotLeds, 0, sizeof robotLeds);
  keySampleDueMs = 0;
}

Snapshot snapshot() {
  // The values go in by position, so this order must follow the fields of Snapshot.
  return Snapshot{robLSpeed,   robRSpeed,  current_speed, robRedLed,
                  robGreenLed, robBlueLed, robotId,       exitProg};
}

void restore(const Snapshot &s) {
  // The casts narrow to 8 bits: speeds from -100 to 100 fit, while 200 would come back as -56.
  robLSpeed = static_cast<int8_t>(s.left);
  robRSpeed = static_cast<int8_t>(s.right);
  current_speed = static_cast<int8_t>(s.speed);
  robRedLed = static_cast<uint8_t>(s.red);
  robGreenLed = static_cast<uint8_t>(s.green);
  robBlueLed = static_cast<uint8_t>(s.blue);
  robotId = s.robot;
  exitProg = static_cast<uint8_t>(s.exit);
}

}  // namespace demotest
