/*
 * Plays the curses layer from a script: key reads take codes from the front of one queue, and
 * drawing calls leave a log entry or a marker in standard output. A test fills the queue through
 * scriptedKeys() before it calls the demo. Marks inside the queue decide which keys a read that
 * does not wait may have; a read that waits takes the next key with or without one.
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

std::deque<int> pasted(const std::deque<int> &keys) {
  std::deque<int> marked;
  for (int key : keys) {
    // The mark goes between keys, not before the first: {27, 'O', 'k'} becomes {27, -900, 'O',
    // -900, 'k'}.
    if (!marked.empty()) marked.push_back(withPreviousKey);
    marked.push_back(key);
  }
  return marked;
}

namespace {
int fromEnvironment(const char *name, int otherwise) {
  const char *value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : otherwise;
}
}  // namespace

int &standInRows() {
  // The environment is read once, at the first call; after that the size changes only through the
  // returned reference.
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

namespace {
// Nothing clears this, so once it is set cursesReadKey gives no key for the rest of the process.
bool terminalGone = false;
}

bool cursesTerminalGone() { return terminalGone; }

int cursesReadKey() {
  auto &keys = demotest::scriptedKeys();
  if (!keys.empty() && keys.front() == demotest::withPreviousKey) keys.pop_front();
  if (!keys.empty() && keys.front() == demotest::terminalGoneKey) {
    keys.pop_front();
    terminalGone = true;
  }
  if (terminalGone) {
    logCall("wgetch=-1, the terminal gone");
    return cursesNoKey;
  }
  if (keys.empty()) {
    logCall("wgetch past the end of the script");
    // _Exit need not flush the streams, so the buffered text is written out first.
    std::fflush(stdout);
    std::_Exit(3);
  }
  const int key = keys.front();
  keys.pop_front();
  if (key <= demotest::raiseKeyBase) {
    // A signal that arrives while the key read waits; the read then times out.
    const int code = demotest::raiseKeyBase - key;
    // raiseTwiceKey(1) is -1101, which makes code 101: signal 1, raised twice. raiseKey(2) is
    // -1002: signal 2, once.
    const int number = code % 100;
    for (int times = code >= 100 ? 2 : 1; times > 0; --times) {
      logCall("raise(" + std::to_string(number) + ")");
      std::raise(number);
    }
    return cursesReadKeyWithin(0);
  }
  logCall("wgetch=" + std::to_string(key));
  return key;
}

// Only a key that came with the one before it is there already.
int cursesReadKeyWithin(int) {
  auto &keys = demotest::scriptedKeys();
  if (keys.size() < 2 || keys.front() != demotest::withPreviousKey) return cursesNoKey;
  keys.pop_front();
  const int key = keys.front();
  keys.pop_front();
  logCall("wgetch=" + std::to_string(key));
  return key;
}

void cursesDropWaitingKeys() {
  auto &keys = demotest::scriptedKeys();
  int dropped = 0;
  // Each round removes a mark and its key; the first key without a mark ends the loop and stays
  // for a later read.
  for (; keys.size() >= 2 && keys.front() == demotest::withPreviousKey; ++dropped) {
    keys.pop_front();
    keys.pop_front();
  }
  logCall("flushinp(" + std::to_string(dropped) + ")");
}

}  // namespace quibodemo
