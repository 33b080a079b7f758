// The demo state, defined here because the in-process tests play the part of
// main, which owns it in the program.
#include <cstring>

#include "demo-state-snapshot.h"
#include "demo-state.h"

namespace quibodemo {

int robotAddress[4];
// The first index is the robot, the second the sensor.
uint32_t robProx[4][8];
uint32_t robGround[4][4];
int8_t robLSpeed;
int8_t robRSpeed;
uint8_t robRedLed;
uint8_t robGreenLed;
uint8_t robBlueLed;
uint32_t robotId;
uint32_t delayCounter;
int8_t current_speed;
uint8_t exitProg;

}  // namespace quibodemo

namespace demotest {

using namespace quibodemo;

// The fields are ints, so the LED bytes show as numbers in a failure message and not as
// characters.
std::ostream &operator<<(std::ostream &os, const Snapshot &s) {
  return os << "{wheels " << s.left << "/" << s.right << ", speed " << s.speed << ", rgb " << s.red
            << "/" << s.green << "/" << s.blue << ", robot " << s.robot << ", exit " << s.exit
            << "}";
}

void resetDemoState() {
  const int addresses[4] = {11, 22, 33, 44};
  std::memcpy(robotAddress, addresses, sizeof robotAddress);
  std::memset(robProx, 0, sizeof robProx);
  std::memset(robGround, 0, sizeof robGround);
  // Covers the eight variables a Snapshot holds. delayCounter is not among them and needs its own
  // line.
  restore(Snapshot{});
  delayCounter = 0;
}

Snapshot snapshot() {
  // The order must follow the fields of Snapshot, since the values are matched by position.
  return Snapshot{robLSpeed,   robRSpeed,  current_speed, robRedLed,
                  robGreenLed, robBlueLed, robotId,       exitProg};
}

// The casts narrow, so only values that fit come back from snapshot unchanged: speed -100 does,
// 200 would become -56.
void restore(const Snapshot &s) {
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
