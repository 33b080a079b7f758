// The keyboard layer: one key map, read either the curses way (key events,
// waiting at most 100 ms for the first of a pass) or the Windows console way
// (the up/down state of a fixed list of keys, sampled on a clock).
#include "input.h"

#include <quibolink.h>

#include <algorithm>

#include "demo-state.h"
#include "interrupt.h"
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
// so it would otherwise drive on at its last speed. It keeps its LED levels,
// and the robot chosen starts stopped, with the LED levels it had.
void chooseRobot(uint32_t robot) {
  if (robot == robotId) return;
  stopWheels(robotId);
  robotLeds[robotId][0] = robRedLed;
  robotLeds[robotId][1] = robGreenLed;
  robotLeds[robotId][2] = robBlueLed;
  robotId = robot;
  setWheels(0, 0);
  robRedLed = robotLeds[robot][0];
  robGreenLed = robotLeds[robot][1];
  robBlueLed = robotLeds[robot][2];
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

// A pass takes its key sample this long after the last one, or at once when
// it has itself taken longer: so the key latency no longer grows with the
// number of passes, and a fast loop waits for its sample instead of spinning.
constexpr unsigned long long kKeySampleMs = 40;

void waitForKeySample() {
  unsigned long long now = consoleMilliseconds();
  if (now < keySampleDueMs) {
    consoleSleep(keySampleDueMs - now);
    now = keySampleDueMs;
  }
  keySampleDueMs = now + kKeySampleMs;
}

#else

struct CursesKey {
  int code;
  Key key;
};

// The keys a pass takes: the one it waits for and those typed with it; the
// rest of a paste is dropped, so that no pass is behind the user.
constexpr int kKeysPerPass = 16;
// How long the rest of an escape sequence may take to follow its Esc.
constexpr int kEscapeSequenceMs = 25;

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

const Key *mappedKey(int code) {
  for (const CursesKey &mapped : cursesMap) {
    if (mapped.code == code) return &mapped.key;
  }
  return nullptr;
}

// An escape sequence that curses did not turn into a key code (the keypad's
// + in tmux is Esc O k) arrives as its bytes: after the Esc the rest is read
// to its end, so that none of it is taken for a key.
void dropRestOfEscapeSequence() {
  int c = cursesReadKeyWithin(kEscapeSequenceMs);
  if (c == '[') {
    // A control sequence: parameter and intermediate bytes, then one final byte.
    do {
      c = cursesReadKeyWithin(kEscapeSequenceMs);
    } while (c >= 0x20 && c <= 0x3F);
  } else if (c == 'O') {
    // A single shift: one byte.
    cursesReadKeyWithin(kEscapeSequenceMs);
  }
  // Else Esc and one key together (Alt and a letter), or Esc alone.
}

// One key, waiting at most 100 ms or only taking one already there; Esc
// stands for a whole unknown sequence.
int readKey(bool wait) {
  const int code = wait ? cursesReadKey() : cursesReadKeyWithin(0);
  if (code == cursesEscape) dropRestOfEscapeSequence();
  // A terminal that has gone ends the demo as its hang-up signal would; else
  // the loop would spin on reads that end at once.
  if (code == cursesNoKey && wait && cursesTerminalGone()) noteTerminalGone();
  return code;
}

#endif

}  // namespace

#if defined(QUIBODEMO_WINDOWS_CONSOLE)

void handleKeyboardInput() {
  waitForKeySample();
  for (const SampledKey &sampled : sampleOrder) {
    if (isDown(sampled.virtualKey)) {
      applyKey(sampled.key);
      return;
    }
  }
  setWheels(0, 0);
}

uint8_t HKeyPressed() {
  waitForKeySample();
  return isDown(vkLetter('H')) ? 1 : 0;
}

#else

void handleKeyboardInput() {
  int code = readKey(true);
  if (code == cursesNoKey) {
    setWheels(0, 0);
    return;
  }
  for (int taken = 1;; ++taken) {
    const Key *key = mappedKey(code);
    if (key == nullptr) {
      // Any key outside the map (Enter, Esc) is no motion key pressed.
      setWheels(0, 0);
    } else {
      applyKey(*key);
      // The help screen has read the keys while it was open; after q none matters.
      if (*key == Key::help || *key == Key::quit) return;
    }
    if (taken == kKeysPerPass) {
      cursesDropWaitingKeys();
      return;
    }
    code = readKey(false);
    if (code == cursesNoKey) return;
  }
}

HelpKey readHelpKey() {
  switch (readKey(true)) {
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
