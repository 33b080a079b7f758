// A stand-in for the curses layer: logs each call, hands out scripted key
// codes and writes markers where the terminal's capabilities would go. A read
// past the end of the script ends the program with status 3, so that a demo
// that does not stop fails its test instead of hanging it.
#pragma once
#include <deque>

namespace demotest {

std::deque<int> &scriptedKeys();

// A scripted key of raiseKeyBase - S raises signal S instead of being read.
inline constexpr int raiseKeyBase = -1000;
constexpr int raiseKey(int signal) { return raiseKeyBase - signal; }

// Rows of the stand-in terminal unless QUIBODEMO_TEST_ROWS says otherwise.
inline constexpr int kStandInRows = 60;

// The terminal capabilities, written into standard output where the real
// ones would be.
inline constexpr const char *homeMarker = "{home}";
inline constexpr const char *clearLineMarker = "{el}";
inline constexpr const char *clearRestMarker = "{ed}";

}  // namespace demotest
