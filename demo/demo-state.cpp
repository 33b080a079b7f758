// The demo state's one definition, for the program and for its tests, which
// drive input and terminal on it without main.
#include "demo-state.h"

namespace quibodemo {

int robotAddress[4];
uint32_t robProx[4][8];
uint32_t robGround[4][4];
int8_t robLSpeed;
int8_t robRSpeed;
uint8_t robRedLed;
uint8_t robGreenLed;
uint8_t robBlueLed;
uint32_t robotId;
int8_t current_speed;
uint8_t exitProg;
uint8_t robotLeds[4][3];
uint64_t keySampleDueMs;

}  // namespace quibodemo
