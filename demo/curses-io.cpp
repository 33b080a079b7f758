// The curses build's keyboard and screen calls, on the standard screen.
#include "curses-io.h"

#include <curses.h>

namespace quibodemo {

static_assert(cursesNoKey == ERR);
static_assert(cursesKeyDown == KEY_DOWN && cursesKeyUp == KEY_UP);
static_assert(cursesKeyLeft == KEY_LEFT && cursesKeyRight == KEY_RIGHT);

void cursesStart() {
  initscr();
  keypad(stdscr, TRUE);
  cbreak();
  noecho();
  wtimeout(stdscr, 100);
}

void cursesEnd() { endwin(); }

int cursesReadKey() { return wgetch(stdscr); }

void cursesClear() { wclear(stdscr); }

void cursesRefresh() { wrefresh(stdscr); }

}  // namespace quibodemo
