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
#else
// For a suspend: the terminal as the shell had it (as closeTerminal leaves
// it, with the library's lines still kept for the screen); and back after it,
// the next redraw starting from a clear screen.
void releaseTerminal();
void retakeTerminal();
#endif

}  // namespace quibodemo
