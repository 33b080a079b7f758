// The screen layer: terminal set-up and restore, the 44-line status screen and
// the 30-line help screen. Text goes to standard output only; curses (or the
// Windows console) only clears, refreshes and places the cursor.
#include "terminal.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "demo-state.h"
#include "input.h"
#include "interrupt.h"
#include "suspend.h"
#if defined(QUIBODEMO_WINDOWS_CONSOLE)
#include "windows-io.h"
#else
#include <quibolink.h>

#include <algorithm>
#include <string>
#include <vector>

#include "curses-io.h"
#include "link-messages.h"
#include "status-line.h"
#endif

namespace quibodemo {
namespace {

#if !defined(QUIBODEMO_WINDOWS_CONSOLE)
// The 44 lines of the status screen and the status line below them, which
// ends without a line end so that the whole fits in as many rows.
constexpr int kStatusScreenRows = 45;
constexpr int kRobotBlockRows = 9;
constexpr int kCommandBlockRows = 8;
// The 30 lines of the help screen and the line the cursor is left on.
constexpr int kHelpTextRows = 30;
constexpr int kHelpScreenRows = kHelpTextRows + 1;
constexpr int kSmallTerminalNoticeMs = 3000;
#endif

// The line ends are the screen's own: mostly "\n\r", a few "\r\n".
constexpr const char *receptionHeading[4] = {
    "*** RECEPTION ROBOT0 ***\t\tPress h for help\n\r",
    "*** RECEPTION ROBOT1 ***\n\r",
    "*** RECEPTION ROBOT2 ***\n\r",
    "*** RECEPTION ROBOT3 ***\n\r",
};

constexpr const char *helpLines[] = {
    "************\n\r",
    "*** HELP ***\n\r",
    "************\n\r",
    "\n\rCURRENT ROBOT: 0 to 3 (the current robot controlled through keyboard)\n\r",
    "MOVEMENT: when no key is pressed the speed sent to robot is 0\n\r",
    "+: increase speed used to control the robot\n\r",
    "-: decrease speed used to control the robot\n\r",
    "Arrow up: both motors forward\n\r",
    "Arrow down: both motors backward\n\r",
    "Arrow left: motor right forward\n\r",
    "Arrow right: motor left forward\n\r",
    "a: pivot counterclockwise (motor right forward, motor left backward)\n\r",
    "s: pivot clockwise (motor right backward, motor left forward)\n\r",
    "\n\rRGB COLOR:\n\r",
    "r: red power increase (max 100)\n\r",
    "e: red power decrease (min 0)\n\r",
    "g: green power increase (max 100)\n\r",
    "f: green power decrease (min 0)\n\r",
    "b: blue power increase (max 100)\n\r",
    "v: blue power decrease (min 0)\n\r",
    "\n\rFLAGS:\n\r",
    "k: calibrate all sensors (proximity, ground, accelerometer)\n\r",
    "\n\rOTHERS:\n\r",
    "spacebar: reset\n\r",
    "h: enter/exit help\n\r",
    "q: quit\n\r",
};

#if defined(QUIBODEMO_WINDOWS_CONSOLE)

void write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

#else

// Each pass starts at the top-left corner, and each line is cleared to its
// end as the cursor reaches it (where a line end, "\n\r" or "\r\n", has
// put it at the start of the next line), so that nothing of an earlier pass
// is left beside or below the text. The text's own bytes are unchanged.
char pendingLineEnd = 0;  // the first half of a line end just written, or 0

void write(std::string_view text) {
  size_t chunk = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((pendingLineEnd == '\n' && c == '\r') || (pendingLineEnd == '\r' && c == '\n')) {
      std::fwrite(text.data() + chunk, 1, i + 1 - chunk, stdout);
      chunk = i + 1;
      cursesClearToLineEnd();
      pendingLineEnd = 0;
    } else {
      pendingLineEnd = (c == '\n' || c == '\r') ? c : 0;
    }
  }
  std::fwrite(text.data() + chunk, 1, text.size() - chunk, stdout);
}

void startPass() {
  cursesCursorHome();
  cursesClearToLineEnd();
  pendingLineEnd = 0;
}

void endPass() { cursesClearToScreenEnd(); }

#endif

// The formatted lines go through write() like the others.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void writeFormatted(const char *format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  write(line);
}

// The readings are unsigned but shown with a signed conversion.
int shown(uint32_t reading) { return static_cast<int>(reading); }

void writeRobotBlock(int r) {
  const uint32_t *prox = robProx[r];
  const uint32_t *ground = robGround[r];
  write("************************\n\r");
  write(receptionHeading[r]);
  write("************************\n\r");
  write("PROXIMITY\r\n");
  write("Prox0\t Prox1\t Prox2\t Prox3\t Prox4\t Prox5\t Prox6\t Prox7\r\n");
  writeFormatted("%4d\t %4d\t %4d\t %4d\t %4d\t %4d\t %4d\t %4d\t\n\r", shown(prox[0]),
                 shown(prox[1]), shown(prox[2]), shown(prox[3]), shown(prox[4]), shown(prox[5]),
                 shown(prox[6]), shown(prox[7]));
  write("GROUND\r\n");
  write("ground0\t ground1\t ground2\t ground3\r\n");
  writeFormatted("%4d\t %4d\t\t %4d\t\t %4d\t\n\r", shown(ground[0]), shown(ground[1]),
                 shown(ground[2]), shown(ground[3]));
}

void writeCommandBlock() {
  write("****************************\n\r");
  write("*** TRANSFER robot <- pc ***\n\r");
  write("****************************\n\r");
  writeFormatted("CURRENT ROBOT: id=%d, addr=%d\n\r", static_cast<int>(robotId),
                 robotAddress[robotId]);
  write("SPEED\r\n");
  writeFormatted("speed to send: %+3d\t\r\n", current_speed);
  writeFormatted("left: %+3d\t right: %+3d\t\n\r", robLSpeed, robRSpeed);
  writeFormatted("RGB LEDS: r: %3d\t g: %3d\t b: %3d\t\n\r", robRedLed, robGreenLed, robBlueLed);
}

void writeHelpText() {
  for (const char *line : helpLines) write(line);
}

#if !defined(QUIBODEMO_WINDOWS_CONSOLE)

// The robots whose blocks fit, bit r for robot r: all four on a terminal of
// the whole screen's rows; else the current robot, and the others in order as
// whole blocks fit beside it, the command block and the status line.
unsigned robotsInView(int rows) {
  if (rows >= kStatusScreenRows) return 0xF;
  unsigned shown = 1u << robotId;
  int spare = rows - kRobotBlockRows - kCommandBlockRows - 1;
  for (uint32_t r = 0; r < 4 && spare >= kRobotBlockRows; ++r) {
    if (r == robotId) continue;
    shown |= 1u << r;
    spare -= kRobotBlockRows;
  }
  return shown;
}

// The serial of the library line last shown, so that one that came after the
// last redraw is printed once the terminal is restored.
unsigned shownMessageSerial = 0;

LinkView currentLinkView(LinkMessage &message) {
  LinkView view;
  view.state = getLinkState();
  view.robot = robotId;
  view.quality = getRFQuality(robotAddress[robotId]);
  QuiboRobotStats stats{};
  stats.size = sizeof stats;
  view.noReportYet = getRobotStats(robotAddress[robotId], &stats) == 0 && stats.reports == 0;
  message = latestLinkMessage();
  if (message.serial != 0) {
    view.message = message.text;
    view.messageAgeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - message.at)
                            .count();
    shownMessageSerial = message.serial;
  }
  return view;
}

// The help text cut into its 30 rows, each with its own line end: four of
// its lines start with an empty row.
const std::vector<std::string_view> &helpRows() {
  static const std::vector<std::string_view> rows = [] {
    std::vector<std::string_view> cut;
    for (std::string_view line : helpLines) {
      if (line.substr(0, 2) == "\n\r") {
        cut.push_back(line.substr(0, 2));
        line.remove_prefix(2);
      }
      cut.push_back(line);
    }
    return cut;
  }();
  return rows;
}

// The help rows that fit above the paging line.
int helpPageRows(int rows) { return std::max(1, rows - 1); }

int clampedHelpTop(int top, int rows) {
  return std::clamp(top, 0, kHelpTextRows - std::min(kHelpTextRows, helpPageRows(rows)));
}

int scrolledHelpTop(int top, HelpKey key, int rows) {
  const int page = helpPageRows(rows);
  switch (key) {
    case HelpKey::lineUp:
      return clampedHelpTop(top - 1, rows);
    case HelpKey::lineDown:
      return clampedHelpTop(top + 1, rows);
    case HelpKey::pageUp:
      return clampedHelpTop(top - page, rows);
    case HelpKey::pageDown:
      return clampedHelpTop(top + page, rows);
    default:
      return top;
  }
}

// A terminal too short for the help text shows a page of it from row top,
// and a last line that tells where the page is and how to move.
void writeHelpPage(int top, int rows) {
  if (rows >= kHelpScreenRows) {
    writeHelpText();
    return;
  }
  const int page = std::min(kHelpTextRows, helpPageRows(rows));
  for (int i = top; i < top + page; ++i) write(helpRows()[static_cast<size_t>(i)]);
  char hint[128];
  std::snprintf(hint, sizeof hint,
                "-- lines %d-%d of %d: Up/Down, PgUp/PgDn or space to scroll, h to close --",
                top + 1, top + page, kHelpTextRows);
  const size_t width = static_cast<size_t>(std::max(1, cursesColumns()) - 1);
  write(std::string_view(hint).substr(0, width));
}

#endif

}  // namespace

#if defined(QUIBODEMO_WINDOWS_CONSOLE)

// A screen goes to the console in one write: the C runtime writes to a
// console unbuffered, one call per piece of text, and a pass would take the
// console's time for each.
constexpr size_t kScreenBufferBytes = 16384;

void initTerminal() {
  consoleCommand("mode 75, 60");
  std::setvbuf(stdout, nullptr, _IOFBF, kScreenBufferBytes);
}

void closeTerminal() {}

void curPos(int x, int y) { consoleSetCursor(x, y); }

void printRobotInfo() {
  curPos(0, 0);
  for (int r = 0; r < 4; ++r) writeRobotBlock(r);
  writeCommandBlock();
  // Whole screens at a time, also when standard output is not a console.
  std::fflush(stdout);
}

void printHelp() {
  consoleCommand("cls");
  do {
    curPos(0, 0);
    writeHelpText();
    std::fflush(stdout);
  } while (HKeyPressed() == 0 && interruptSignal() == 0);
  consoleCommand("cls");
}

#else

void initTerminal() {
  cursesStart();
  // While the screen is up the library's lines go to the link's line instead
  // of being written over the screen and wiped by the next redraw.
  setLinkMessageHandler(noteLinkMessage, nullptr);
  const int rows = cursesRows();
  if (rows >= kStatusScreenRows) return;
  // Said once, on a screen of its own, for a few seconds or until a key.
  cursesRefresh();
  startPass();
  writeFormatted("The status screen needs %d rows; this terminal has %d.\n\r", kStatusScreenRows,
                 rows);
  write("It shows the current robot, the commands and the link; others as rows allow.\n\r");
  write("Press h for the keys, q to quit.\n\r");
  endPass();
  std::fflush(stdout);
  cursesHoldForKey(kSmallTerminalNoticeMs);
}

void closeTerminal() {
  setLinkMessageHandler(nullptr, nullptr);
  cursesEnd();
  // What came after the last redraw (at the stop, say) is printed as the
  // library would have printed it.
  LinkMessage unseen[kKeptLinkMessages];
  const int count = linkMessagesAfter(shownMessageSerial, unseen);
  for (int i = 0; i < count; ++i) {
    std::fprintf(unseen[i].stream == 1 ? stdout : stderr, "%s\n", unseen[i].text);
  }
  std::fflush(stdout);
}

void releaseTerminal() {
  cursesEnd();
  std::fflush(stdout);
}

void retakeTerminal() { cursesClear(); }

void printRobotInfo() {
  LinkMessage message;
  const LinkView view = currentLinkView(message);
  cursesRefresh();
  startPass();
  const unsigned inView = robotsInView(cursesRows());
  for (int r = 0; r < 4; ++r) {
    if ((inView & (1u << r)) != 0) writeRobotBlock(r);
  }
  writeCommandBlock();
  write(statusLine(view, cursesColumns()));
  endPass();
  std::fflush(stdout);
}

void printHelp() {
  cursesClear();
  int top = 0;
  for (;;) {
    const int rows = cursesRows();
    top = clampedHelpTop(top, rows);
    cursesRefresh();
    startPass();
    writeHelpPage(top, rows);
    endPass();
    std::fflush(stdout);
    const HelpKey key = readHelpKey();
    if (key == HelpKey::close || interruptSignal() != 0) break;
    // After fg the help screen is drawn again whole.
    if (suspendIfAsked()) continue;
    top = scrolledHelpTop(top, key, rows);
  }
  cursesRefresh();
}

#endif

}  // namespace quibodemo
