// The screen layer: terminal set-up and restore, the 44-line status screen and
// the 30-line help screen. Text goes to standard output only; curses (or the
// Windows console) only clears, refreshes and places the cursor.
#include "terminal.h"

#include <cstdio>

#include "demo-state.h"
#include "input.h"
#if defined(QUIBODEMO_WINDOWS_CONSOLE)
#include "windows-io.h"
#else
#include "curses-io.h"
#endif

namespace quibodemo {
namespace {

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

void write(const char *text) { std::fputs(text, stdout); }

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
  std::printf("%4d\t %4d\t %4d\t %4d\t %4d\t %4d\t %4d\t %4d\t\n\r", shown(prox[0]), shown(prox[1]),
              shown(prox[2]), shown(prox[3]), shown(prox[4]), shown(prox[5]), shown(prox[6]),
              shown(prox[7]));
  write("GROUND\r\n");
  write("ground0\t ground1\t ground2\t ground3\r\n");
  std::printf("%4d\t %4d\t\t %4d\t\t %4d\t\n\r", shown(ground[0]), shown(ground[1]),
              shown(ground[2]), shown(ground[3]));
}

void writeCommandBlock() {
  write("****************************\n\r");
  write("*** TRANSFER robot <- pc ***\n\r");
  write("****************************\n\r");
  std::printf("CURRENT ROBOT: id=%d, addr=%d\n\r", static_cast<int>(robotId),
              robotAddress[robotId]);
  write("SPEED\r\n");
  std::printf("speed to send: %+3d\t\r\n", current_speed);
  std::printf("left: %+3d\t right: %+3d\t\n\r", robLSpeed, robRSpeed);
  std::printf("RGB LEDS: r: %3d\t g: %3d\t b: %3d\t\n\r", robRedLed, robGreenLed, robBlueLed);
}

void writeHelpText() {
  for (const char *line : helpLines) write(line);
}

}  // namespace

#if defined(QUIBODEMO_WINDOWS_CONSOLE)

void initTerminal() { consoleCommand("mode 75, 60"); }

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
  } while (HKeyPressed() == 0);
  consoleCommand("cls");
}

#else

void initTerminal() { cursesStart(); }

void closeTerminal() { cursesEnd(); }

void printRobotInfo() {
  cursesRefresh();
  for (int r = 0; r < 4; ++r) writeRobotBlock(r);
  writeCommandBlock();
  std::fflush(stdout);
}

void printHelp() {
  cursesClear();
  do {
    cursesRefresh();
    writeHelpText();
    std::fflush(stdout);
  } while (HKeyPressed() == 0);
  cursesRefresh();
}

#endif

}  // namespace quibodemo
