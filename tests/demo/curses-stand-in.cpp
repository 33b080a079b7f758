/*
 * Plays the terminal for the demo: screen calls go to the call log, cursor and clearing calls put
 * markers into standard output, and key reads take codes from the front of a queue filled
 * beforehand. The queue and the screen size are statics returned by reference, so test and demo
 * share them.
 */
#include "curses-stand-in.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "call-log.h"
#include "curses-io.h"

namespace demotest {

std::deque<int> &scriptedKeys() {
  static std::deque<int> keys;
  return keys;
}

namespace {
// A variable set to text that is no number gives 0, not the default.
int fromEnvironment(const char *name, int otherwise) {
  const char *value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : otherwise;
}
}  // namespace

int &standInRows() {
  static int rows = fromEnvironment("QUIBODEMO_TEST_ROWS", 60);
  return rows;
}

int &standInColumns() {
  static int columns = fromEnvironment("QUIBODEMO_TEST_COLUMNS", 100);
  return columns;
}

}  // namespace demotest

namespace quibodemo {

using demotest::logCall;

void cursesStart() { logCall("cursesStart"); }
void cursesEnd() { logCall("endwin"); }
void cursesClear() { logCall("wclear"); }
void cursesRefresh() { logCall("wrefresh"); }

int cursesRows() { return demotest::standInRows(); }
int cursesColumns() { return demotest::standInColumns(); }

void cursesHoldForKey(int ms) { logCall("hold(" + std::to_string(ms) + ")"); }

// What tputs would write, as markers among the screen text.
void cursesCursorHome() { std::fputs(demotest::homeMarker, stdout); }
void cursesClearToLineEnd() { std::fputs(demotest::clearLineMarker, stdout); }
void cursesClearToScreenEnd() { std::fputs(demotest::clearRestMarker, stdout); }

int cursesReadKey() {
  auto &keys = demotest::scriptedKeys();
  if (keys.empty()) {
    logCall("wgetch past the end of the script");
    // _Exit does not flush stdio, so the screen text would be lost without this.
    std::fflush(stdout);
    std::_Exit(3);
  }
  const int key = keys.front();
  keys.pop_front();
  // raiseKey(2) is -1002, which gives back signal 2. Real codes and the -1 of a timeout lie above
  // the base.
  if (key <= demotest::raiseKeyBase) {
    // A signal that arrives while the key read waits; the read then times out.
    const int number = demotest::raiseKeyBase - key;
    logCall("raise(" + std::to_string(number) + ")");
    std::raise(number);
    return cursesNoKey;
  }
  logCall("wgetch=" + std::to_string(key));
  return key;
}

}  // namespace quibodemo
