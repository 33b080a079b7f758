// A stand-in for the curses layer: logs each call and hands out scripted key
// codes. A read past the end of the script ends the program with status 3, so
// that a demo that does not stop fails its test instead of hanging it.
#pragma once
#include <deque>

namespace demotest {

std::deque<int> &scriptedKeys();

}  // namespace demotest
