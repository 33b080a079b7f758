// The keyboard layer: one key map, read either the curses way (one key event
// per call, waiting at most 100 ms) or the Windows console way (the up/down
// state of a fixed list of keys, sampled on every 41st call).
#include "input.h"

#include <quibolink.h>

#include <algorithm>

#include "demo-state.h"
#include "stopping.h"
#include "terminal.h"
#if defined(QUIBODEMO_WINDOWS_CONSOLE)
#include "windows-io.h"
#else
#include "curses-io.h"
#endif

namespace quibodemo {
namespace {

enum class Key {
  forward,
  backward,
  left,
  right,
  pivotLeft,
  pivotRight,
  faster,
  slower,
  reset,
  redUp,
  redDown,
  greenUp,
  greenDown,
  blueUp,
  blueDown,
  calibrate,
  help,
  quit,
  robot0,
  robot1,
  robot2,
  robot3,
};

// The values never leave their ranges, so a step on an int followed by a
// clamp gives what a step on the 8-bit value compared as signed gives.
int8_t steppedSpeed(int delta) {
  return static_cast<int8_t>(std::clamp(current_speed + delta, -100, 100));
}

uint8_t steppedLed(uint8_t level, int delta) {
  return static_cast<uint8_t>(std::clamp(level + delta, 0, 100));
}

void setWheels(int left, int right) {
  robLSpeed = static_cast<int8_t>(left);
  robRSpeed = static_cast<int8_t>(right);
}

// The robot left behind is stopped first: only the current one is commanded,
// so it would otherwise drive on at its last speed.
void chooseRobot(uint32_t robot) {
  if (robot != robotId) stopWheels(robotId);
  robotId = robot;
}

void applyKey(Key key) {
  // The motion keys copy the speed of this moment; -speed is exact in -100..100.
  const int speed = current_speed;
  switch (key) {
    case Key::forward:
      setWheels(speed, speed);
      break;
    case Key::backward:
      setWheels(-speed, -speed);
      break;
    case Key::left:
      setWheels(0, speed);
      break;
    case Key::right:
      setWheels(speed, 0);
      break;
    case Key::pivotLeft:
      setWheels(-speed, speed);
      break;
    case Key::pivotRight:
      setWheels(speed, -speed);
      break;
    case Key::faster:
      current_speed = steppedSpeed(5);
      break;
    case Key::slower:
      current_speed = steppedSpeed(-5);
      break;
    case Key::reset:
      current_speed = 0;
      robRedLed = robGreenLed = robBlueLed = 0;
      break;
    case Key::redUp:
      robRedLed = steppedLed(robRedLed, 1);
      break;
    case Key::redDown:
      robRedLed = steppedLed(robRedLed, -1);
      break;
    case Key::greenUp:
      robGreenLed = steppedLed(robGreenLed, 1);
      break;
    case Key::greenDown:
      robGreenLed = steppedLed(robGreenLed, -1);
      break;
    case Key::blueUp:
      robBlueLed = steppedLed(robBlueLed, 1);
      break;
    case Key::blueDown:
      robBlueLed = steppedLed(robBlueLed, -1);
      break;
    case Key::calibrate:
      calibrateSensors(robotAddress[robotId]);
      break;
    case Key::help:
      // Nothing is sent while the help screen is open: the robot stops first,
      // and does not start again with the old speeds once it closes.
      setWheels(0, 0);
      stopWheels(robotId);
      printHelp();
      break;
    case Key::quit:
      exitProg = 1;
      break;
    case Key::robot0:
      chooseRobot(0);
      break;
    case Key::robot1:
      chooseRobot(1);
      break;
    case Key::robot2:
      chooseRobot(2);
      break;
    case Key::robot3:
      chooseRobot(3);
      break;
  }
}

#if defined(QUIBODEMO_WINDOWS_CONSOLE)

struct SampledKey {
  int virtualKey;
  Key key;
};

// Tested in this order; the first key that is down wins.
constexpr SampledKey sampleOrder[] = {
    {vkLeft, Key::left},
    {vkRight, Key::right},
    {vkDown, Key::backward},
    {vkUp, Key::forward},
    {vkAdd, Key::faster},
    {vkSubtract, Key::slower},
    {vkSpace, Key::reset},
    {vkLetter('A'), Key::pivotLeft},
    {vkLetter('S'), Key::pivotRight},
    {vkLetter('R'), Key::redUp},
    {vkLetter('E'), Key::redDown},
    {vkLetter('G'), Key::greenUp},
    {vkLetter('F'), Key::greenDown},
    {vkLetter('B'), Key::blueUp},
    {vkLetter('V'), Key::blueDown},
    {vkLetter('K'), Key::calibrate},
    {vkLetter('H'), Key::help},
    {vkLetter('Q'), Key::quit},
    {vkDigit0, Key::robot0},
    {vkDigit0 + 1, Key::robot1},
    {vkDigit0 + 2, Key::robot2},
    {vkDigit0 + 3, Key::robot3},
};

bool isDown(int virtualKey) { return consoleKeyState(virtualKey) < 0; }

#else

struct CursesKey {
  int code;
  Key key;
};

// Printable keys arrive as their character codes, the arrows as keypad codes.
constexpr CursesKey cursesMap[] = {
    {cursesKeyUp, Key::forward},
    {cursesKeyDown, Key::backward},
    {cursesKeyLeft, Key::left},
    {cursesKeyRight, Key::right},
    {'a', Key::pivotLeft},
    {'s', Key::pivotRight},
    {'+', Key::faster},
    {'-', Key::slower},
    {' ', Key::reset},
    {'r', Key::redUp},
    {'e', Key::redDown},
    {'g', Key::greenUp},
    {'f', Key::greenDown},
    {'b', Key::blueUp},
    {'v', Key::blueDown},
    {'k', Key::calibrate},
    {'h', Key::help},
    {'q', Key::quit},
    {'0', Key::robot0},
    {'1', Key::robot1},
    {'2', Key::robot2},
    {'3', Key::robot3},
};

#endif

}  // namespace

#if defined(QUIBODEMO_WINDOWS_CONSOLE)

void handleKeyboardInput() {
  if (++delayCounter <= 40) return;
  delayCounter = 0;
  for (const SampledKey &sampled : sampleOrder) {
    if (isDown(sampled.virtualKey)) {
      applyKey(sampled.key);
      return;
    }
  }
  setWheels(0, 0);
}

uint8_t HKeyPressed() { return isDown(vkLetter('H')) ? 1 : 0; }

#else

void handleKeyboardInput() {
  const int code = cursesReadKey();
  if (code == cursesNoKey) {
    setWheels(0, 0);
    return;
  }
  for (const CursesKey &mapped : cursesMap) {
    if (mapped.code == code) {
      applyKey(mapped.key);
      return;
    }
  }
}

HelpKey readHelpKey() {
  switch (cursesReadKey()) {
    case 'h':
      return HelpKey::close;
    case cursesKeyUp:
      return HelpKey::lineUp;
    case cursesKeyDown:
      return HelpKey::lineDown;
    case cursesKeyPageUp:
      return HelpKey::pageUp;
    case cursesKeyPageDown:
    case ' ':
      return HelpKey::pageDown;
    default:
      return HelpKey::none;
  }
}

uint8_t HKeyPressed() { return readHelpKey() == HelpKey::close ? 1 : 0; }

#endif

}  // namespace quibodemo
