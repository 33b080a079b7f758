// A stand-in for the curses layer: logs each call, hands out scripted key
// codes and writes markers where the terminal's capabilities would go. A read
// that waits past the end of the script ends the program with status 3, so
// that a demo that does not stop fails its test instead of hanging it.
#pragma once
#include <deque>

namespace demotest {

std::deque<int> &scriptedKeys();

// In the script, before a key: it came together with the key before it (typed
// at once, or pasted), so a read that does not wait gets it; a key without
// this mark comes only to a read that waits for it.
inline constexpr int withPreviousKey = -900;
// In the script: from here on the terminal has gone (hung up): every read
// ends at once without a key.
inline constexpr int terminalGoneKey = -950;
// The keys of a paste: each after the first marked as coming with it.
std::deque<int> pasted(const std::deque<int> &keys);

// A scripted key of raiseKeyBase - S raises signal S while the read waits,
// which then times out, or returns the key marked as coming with it;
// raiseTwiceKey(S) raises it twice in a row, as a closing terminal sends
// SIGHUP.
inline constexpr int raiseKeyBase = -1000;
constexpr int raiseKey(int signal) { return raiseKeyBase - signal; }
constexpr int raiseTwiceKey(int signal) { return raiseKeyBase - 100 - signal; }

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
