#include "curses-stand-in.h"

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

}  // namespace demotest

namespace quibodemo {

using demotest::logCall;

void cursesStart() { logCall("cursesStart"); }
void cursesEnd() { logCall("endwin"); }
void cursesClear() { logCall("wclear"); }
void cursesRefresh() { logCall("wrefresh"); }

int cursesReadKey() {
  auto &keys = demotest::scriptedKeys();
  if (keys.empty()) {
    logCall("wgetch past the end of the script");
    std::fflush(stdout);
    std::_Exit(3);
  }
  const int key = keys.front();
  keys.pop_front();
  logCall("wgetch=" + std::to_string(key));
  return key;
}

}  // namespace quibodemo
