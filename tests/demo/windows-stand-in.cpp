/*
 * Answers the demo's console calls from state that tests reach by reference. The state lives in
 * static locals, so it carries over from one test to the next unless a test resets it.
 */
#include "windows-stand-in.h"

#include <string>

#include "call-log.h"
#include "windows-io.h"

namespace demotest {

std::set<int> &keysDown() {
  static std::set<int> keys;
  return keys;
}

std::function<void(int virtualKey)> &beforeKeyRead() {
  static std::function<void(int virtualKey)> hook;
  return hook;
}

unsigned long long &consoleClockMs() {
  static unsigned long long ms = 0;
  return ms;
}

unsigned long long &consoleSleptMs() {
  static unsigned long long ms = 0;
  return ms;
}

// Returns a reference to the function pointer, so callers can replace the handler as well as call
// it.
bool (*&consoleEventHandler())(int event) {
  static bool (*handler)(int event) = nullptr;
  return handler;
}

}  // namespace demotest

namespace quibodemo {

using demotest::logCall;

short consoleKeyState(int virtualKey) {
  // Runs before the lookup, so a key the hook presses counts in this same read.
  if (demotest::beforeKeyRead()) demotest::beforeKeyRead()(virtualKey);
  logCall("GetKeyState(" + std::to_string(virtualKey) + ")");
  // Keys that are up carry the toggle bit, so only the high bit may mean down.
  return demotest::keysDown().count(virtualKey) ? static_cast<short>(0xFF81) : 0x0001;
}

unsigned long long consoleMilliseconds() { return demotest::consoleClockMs(); }

void consoleSleep(unsigned long long ms) {
  // Returns at once: a sleep of 50 adds 50 to both the clock and the slept total.
  demotest::consoleClockMs() += ms;
  demotest::consoleSleptMs() += ms;
}

void consoleCatchControlEvents(bool (*handler)(int event)) {
  demotest::consoleEventHandler() = handler;
}

void consoleSetCursor(int x, int y) {
  logCall("curPos(" + std::to_string(x) + "," + std::to_string(y) + ")");
}

void consoleCommand(const char *command) { logCall(std::string("system(") + command + ")"); }

}  // namespace quibodemo
