// The curses build's keyboard and screen calls, on the standard screen.
#include "curses-io.h"

#include <curses.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quibodemo {

namespace {

constexpr int kKeyTimeoutMs = 100;
constexpr int kEscapeDelayMs = 25;

// tputs hands every byte here: the same stream as the screen text, so the
// two stay in order.
int toStdout(int c) { return std::putc(c, stdout); }

void put(const char *capability) {
  if (capability != nullptr && capability != reinterpret_cast<const char *>(-1)) {
    tputs(capability, 1, toStdout);
  }
}

}  // namespace

static_assert(cursesNoKey == ERR);
static_assert(cursesEscape == 27);
static_assert(cursesKeyDown == KEY_DOWN && cursesKeyUp == KEY_UP);
static_assert(cursesKeyLeft == KEY_LEFT && cursesKeyRight == KEY_RIGHT);
static_assert(cursesKeyPageDown == KEY_NPAGE && cursesKeyPageUp == KEY_PPAGE);

void cursesStart() {
  initscr();
  keypad(stdscr, TRUE);
  cbreak();
  noecho();
  wtimeout(stdscr, kKeyTimeoutMs);
  set_escdelay(kEscapeDelayMs);
}

void cursesEnd() { endwin(); }

int cursesReadKey() { return wgetch(stdscr); }

int cursesReadKeyWithin(int ms) {
  wtimeout(stdscr, ms);
  const int key = wgetch(stdscr);
  wtimeout(stdscr, kKeyTimeoutMs);
  return key;
}

void cursesDropWaitingKeys() { flushinp(); }

// A hung-up terminal answers every request but a few with EIO.
bool cursesTerminalGone() {
  termios settings;
  return tcgetattr(STDIN_FILENO, &settings) != 0 && errno == EIO;
}

void cursesClear() { wclear(stdscr); }

void cursesRefresh() { wrefresh(stdscr); }

int cursesRows() { return LINES; }

int cursesColumns() { return COLS; }

void cursesHoldForKey(int ms) {
  wtimeout(stdscr, ms);
  const int key = wgetch(stdscr);
  if (key != ERR) ungetch(key);
  wtimeout(stdscr, kKeyTimeoutMs);
}

void cursesCursorHome() {
  // A terminal without a cursor-home capability still has cursor addressing.
  if (cursor_home != nullptr) {
    put(cursor_home);
  } else if (cursor_address != nullptr) {
    put(tiparm(cursor_address, 0, 0));
  }
}

void cursesClearToLineEnd() { put(clr_eol); }

void cursesClearToScreenEnd() { put(clr_eos); }

}  // namespace quibodemo
