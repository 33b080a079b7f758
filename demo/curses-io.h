// The curses calls of the curses build, behind plain functions so that the key
// map and the screens run without a terminal (the tests link a stand-in).
#pragma once

namespace quibodemo {

// Key codes as wgetch delivers them with the keypad enabled.
inline constexpr int cursesNoKey = -1;   // ERR: the read timed out
inline constexpr int cursesEscape = 27;  // Esc, or an escape sequence curses did not know
inline constexpr int cursesKeyDown = 258;
inline constexpr int cursesKeyUp = 259;
inline constexpr int cursesKeyLeft = 260;
inline constexpr int cursesKeyRight = 261;
inline constexpr int cursesKeyPageDown = 338;
inline constexpr int cursesKeyPageUp = 339;

// initscr, keypad on, cbreak, noecho, and a 100 ms time-out for every key
// read; an Esc that no more of a sequence follows within 25 ms is a key of
// its own (curses waits a whole second otherwise).
void cursesStart();
// endwin.
void cursesEnd();
// wgetch(stdscr): one key code, or cursesNoKey after 100 ms without a key.
int cursesReadKey();
// The same, waiting at most ms (0: only a key that is already there).
int cursesReadKeyWithin(int ms);
// flushinp: drops every key typed or pasted that has not been read.
void cursesDropWaitingKeys();
// Whether the terminal has hung up (closed without a hang-up signal reaching
// the demo): its reads end at once, as if they had timed out.
bool cursesTerminalGone();
// wclear(stdscr).
void cursesClear();
// wrefresh(stdscr).
void cursesRefresh();
// The terminal's rows and columns, once started; they follow a resize.
int cursesRows();
int cursesColumns();
// Waits up to ms for a key and leaves it to be read again; the key reads then
// wait 100 ms again.
void cursesHoldForKey(int ms);

// The terminal's own capabilities (terminfo, through tputs), written to
// standard output in order with the screen text.
void cursesCursorHome();
void cursesClearToLineEnd();
void cursesClearToScreenEnd();

}  // namespace quibodemo
