// Ctrl-Z in the curses build: the robots stop and the terminal goes back to
// the shell before the demo suspends; after fg the screen comes back whole
// and the robots stay stopped until a key moves them.
#pragma once

namespace quibodemo {

// When a suspend has been asked for: stops all four robots (awaiting their
// confirmation, naming those that gave none), gives the wheels of the demo
// state 0, restores the terminal, suspends, and on fg takes the terminal back
// for a redraw from a clear screen. Returns whether it suspended. The Windows
// console has no such suspend: there it returns false.
bool suspendIfAsked();

}  // namespace quibodemo
