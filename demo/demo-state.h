// The demo's program-wide state, shared by main, input and terminal, and
// defined once in demo-state.cpp. The namespace keeps these names apart from
// the library's own robot table, which uses some of the same names.
#pragma once
#include <cstdint>

namespace quibodemo {

extern int robotAddress[4];       // typed at the prompts, in that order
extern uint32_t robProx[4][8];    // proximity readings, one row per robot
extern uint32_t robGround[4][4];  // ground readings, one row per robot
extern int8_t robLSpeed;          // wheel speeds for the current robot
extern int8_t robRSpeed;
extern uint8_t robRedLed;  // LED levels for the current robot, 0..100
extern uint8_t robGreenLed;
extern uint8_t robBlueLed;
extern uint32_t robotId;      // the current robot, 0..3
extern int8_t current_speed;  // speed magnitude of the motion keys, -100..100
extern uint8_t exitProg;      // 1 ends the main loop
// The LED levels (red, green, blue) each robot keeps while another is
// current: a robot chosen again gets its own back.
extern uint8_t robotLeds[4][3];
// Windows console build: when the next key sample is due, in milliseconds of
// the console's clock.
extern uint64_t keySampleDueMs;

}  // namespace quibodemo
