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

// Rows and columns of the stand-in terminal: 60 and 100 unless
// QUIBODEMO_TEST_ROWS or QUIBODEMO_TEST_COLUMNS say otherwise; a test may set
// them.
int &standInRows();
int &standInColumns();

// The terminal capabilities, written into standard output where the real
// ones would be.
inline constexpr const char *homeMarker = "{home}";
inline constexpr const char *clearLineMarker = "{el}";
inline constexpr const char *clearRestMarker = "{ed}";

}  // namespace demotest
