// The status and help screens byte for byte, in the build whose terminal layer
// this executable links (curses or Windows console).
#include <gtest/gtest.h>

#include <cstring>

#include "call-log.h"
#include "demo-state-snapshot.h"
#include "demo-state.h"
#include "expected-screens.h"
#include "stdout-capture.h"
#include "terminal.h"

namespace demotest {
namespace {

using namespace quibodemo;

// The calls a status screen makes and its whole text, for the current robot.
#if defined(QUIBODEMO_WINDOWS_CONSOLE)
std::vector<std::string> statusScreenCalls() { return {"curPos(0,0)"}; }
// This build's screen has no link line and no placement markers, so both helpers return the text
// unchanged.
std::string withLinkLine(const std::string &screen) { return screen; }
std::string placed(const std::string &screen) { return screen; }
#else
// Reads robotId and robotAddress when called, so it must run after a case's setUp. The order
// counts, as the whole log is compared.
std::vector<std::string> statusScreenCalls() {
  const std::string address = "(" + std::to_string(robotAddress[robotId]) + ")";
  return {"getLinkState", "getRFQuality" + address, "getRobotStats" + address, "wrefresh"};
}
// The curses build adds the link's line below the screen.
std::string withLinkLine(const std::string &screen) {
  return screen + runningLinkLine(static_cast<int>(robotId));
}
// Adds the placement that withoutMarkers takes out again, so one expected text serves both
// comparisons.
std::string placed(const std::string &screen) { return placedOnCurses(screen); }
#endif

// The first reading is padded to four columns, the later ones to four after a space. Rows end in
// \n\r, in that order.
const std::string zeroProximity = "   0\t    0\t    0\t    0\t    0\t    0\t    0\t    0\t\n\r";
// Ground rows differ from proximity rows in the double tab after the second and third readings.
const std::string zeroGround = "   0\t    0\t\t    0\t\t    0\t\n\r";

// setUp is a plain function pointer, so its lambdas cannot capture. expected leaves out the link's
// line and the placement, which the test adds.
struct ScreenCase {
  const char *name;
  void (*setUp)();
  std::string expected;
};

// Initialized at run time from top to bottom of the file, so zeroProximity and zeroGround must
// stay above this table.
const ScreenCase screenCases[] = {
    {"all zero", [] { std::memset(robotAddress, 0, sizeof robotAddress); }, allZeroStatusScreen},
    {"speed +100, LED 5, robot 2, wide readings",
     [] {
       // Readings of one to five digits show the padding and its limit: 22 gets two spaces of
       // padding, while 55555 gets none and widens its column.
       const uint32_t prox[4][8] = {{0, 1, 22, 333, 4444, 55555, 6, 7},
                                    {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007},
                                    {9, 99, 999, 9999, 0, 0, 0, 0},
                                    {0, 0, 0, 0, 0, 0, 0, 255}};
       // The empty braces give robot 2 four zeros, which is why its expected row is zeroGround.
       const uint32_t ground[4][4] = {{1, 20, 300, 4000}, {512, 0, 0, 1023}, {}, {77777, 3, 2, 1}};
       // memcpy converts nothing, so both arrays must match the element type and shape of the
       // demo's own.
       std::memcpy(robProx, prox, sizeof prox);
       std::memcpy(robGround, ground, sizeof ground);
       // Signed values are padded to three columns and keep their sign, even for 0: right shows as
       // " +0", while left fills four with -100.
       restore(
           {.left = -100, .right = 0, .speed = 100, .red = 5, .green = 100, .blue = 0, .robot = 2});
     },
     statusScreen({{"   0\t    1\t   22\t  333\t 4444\t 55555\t    6\t    7\t\n\r",
                    "1000\t 1001\t 1002\t 1003\t 1004\t 1005\t 1006\t 1007\t\n\r",
                    "   9\t   99\t  999\t 9999\t    0\t    0\t    0\t    0\t\n\r",
                    "   0\t    0\t    0\t    0\t    0\t    0\t    0\t  255\t\n\r"},
                   {"   1\t   20\t\t  300\t\t 4000\t\n\r", " 512\t    0\t\t    0\t\t 1023\t\n\r",
                    zeroGround, "77777\t    3\t\t    2\t\t    1\t\n\r"},
                   {"CURRENT ROBOT: id=2, addr=33\n\r", "speed to send: +100\t\r\n",
                    "left: -100\t right:  +0\t\n\r", "RGB LEDS: r:   5\t g: 100\t b:   0\t\n\r"}})},
    {"speed -100, LED 100, robot 3, readings above the signed range",
     [] {
       // Replaces only the fourth address, so the heading and the expected calls must both show
       // 4660.
       robotAddress[3] = 4660;
       // The screen shows readings as signed 32-bit numbers: 4294967295 becomes -1 and 2147483648
       // becomes -2147483648, while 2147483647 is the largest that stays positive.
       robProx[1][0] = 4294967295u;
       robProx[1][1] = 2147483648u;
       robProx[1][2] = 2147483647u;
       // 100 below 2 to the power 32, so it shows as -100.
       robGround[3][0] = 4294967196u;
       restore({.left = 100,
                .right = -100,
                .speed = -100,
                .red = 100,
                .green = 5,
                .blue = 100,
                .robot = 3});
     },
     statusScreen(
         {{zeroProximity,
           "  -1\t -2147483648\t 2147483647\t    0\t    0\t    0\t    0\t    0\t\n\r",
           zeroProximity, zeroProximity},
          {zeroGround, zeroGround, zeroGround, "-100\t    0\t\t    0\t\t    0\t\n\r"},
          {"CURRENT ROBOT: id=3, addr=4660\n\r", "speed to send: -100\t\r\n",
           "left: +100\t right: -100\t\n\r", "RGB LEDS: r: 100\t g:   5\t b: 100\t\n\r"}})},
    {"small speeds, robot 1", [] { restore({.left = -5, .right = 55, .speed = 5, .robot = 1}); },
     statusScreen({{zeroProximity, zeroProximity, zeroProximity, zeroProximity},
                   {zeroGround, zeroGround, zeroGround, zeroGround},
                   {"CURRENT ROBOT: id=1, addr=22\n\r", "speed to send:  +5\t\r\n",
                    "left:  -5\t right: +55\t\n\r", "RGB LEDS: r:   0\t g:   0\t b:   0\t\n\r"}})},
    {"at start: robot 0 at the first address, all 0", [] {},
     statusScreen({{zeroProximity, zeroProximity, zeroProximity, zeroProximity},
                   {zeroGround, zeroGround, zeroGround, zeroGround},
                   {"CURRENT ROBOT: id=0, addr=11\n\r", "speed to send:  +0\t\r\n",
                    "left:  +0\t right:  +0\t\n\r", "RGB LEDS: r:   0\t g:   0\t b:   0\t\n\r"}})},
};

TEST(StatusScreen, MatchesTheScreenByteForByte) {
  for (const ScreenCase &c : screenCases) {
    SCOPED_TRACE(c.name);
    resetDemoState();
    c.setUp();
    // Cleared after setUp, so that the log holds just the calls printRobotInfo makes.
    callLog().clear();
    StdoutCapture capture;
    printRobotInfo();
    // Ends the capture before the checks, so that their failure messages reach the real standard
    // output.
    const std::string written = capture.finish();
    const std::string expected = withLinkLine(c.expected);
    // Compares the text without its placement first: if only the placement is wrong, this check
    // passes and the next one fails.
    EXPECT_EQ(withoutMarkers(written), expected) << "the text byte for byte";
    EXPECT_EQ(written, placed(expected)) << "from the top, old text cleared as it goes";
    EXPECT_EQ(callLog(), statusScreenCalls()) << "the screen is placed, never cleared whole";
  }
}

}  // namespace
}  // namespace demotest
