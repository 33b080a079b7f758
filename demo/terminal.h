// The screen layer: terminal set-up and restore, status and help screens. All
// text goes to standard output.
#pragma once

namespace quibodemo {

void initTerminal();
void closeTerminal();
// Writes the whole 44-line status screen from the demo state.
void printRobotInfo();
// Shows the help screen until the help key is pressed again.
void printHelp();
#if defined(QUIBODEMO_WINDOWS_CONSOLE)
// Moves the console cursor to column x, row y (0-based).
void curPos(int x, int y);
#endif

}  // namespace quibodemo
