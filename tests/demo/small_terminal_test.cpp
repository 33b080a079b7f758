// The curses build on a terminal shorter than its screens: the status screen
// keeps the current robot, the command block and the link's line in view, the
// help screen pages so that every line can be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call-log.h"
#include "curses-stand-in.h"
#include "demo-state-snapshot.h"
#include "demo-state.h"
#include "expected-screens.h"
#include "stdout-capture.h"
#include "terminal.h"

namespace demotest {
namespace {

using namespace quibodemo;

class SmallTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDemoState();
    callLog().clear();
    scriptedKeys().clear();
    standInRows() = 24;
    standInColumns() = 80;
  }
  void TearDown() override {
    standInRows() = 60;
    standInColumns() = 100;
  }
};

// The status screen of an idle demo (readings 0) with robot `robot` current.
std::string idleScreen(unsigned robot, unsigned blocks) {
  const std::string prox = "   0\t    0\t    0\t    0\t    0\t    0\t    0\t    0\t\n\r";
  const std::string ground = "   0\t    0\t\t    0\t\t    0\t\n\r";
  return statusScreen({{prox, prox, prox, prox},
                       {ground, ground, ground, ground},
                       {"CURRENT ROBOT: id=" + std::to_string(robot) +
                            ", addr=" + std::to_string(11 * (robot + 1)) + "\n\r",
                        "speed to send:  +0\t\r\n", "left:  +0\t right:  +0\t\n\r",
                        "RGB LEDS: r:   0\t g:   0\t b:   0\t\n\r"}},
                      blocks) +
         runningLinkLine(static_cast<int>(robot));
}

TEST_F(SmallTerminal, TheCurrentRobotTheCommandsAndTheLinkStayInViewAndOthersAsRowsAllow) {
  const struct {
    int rows;
    unsigned robot, blocks;  // bit r: robot r's block is shown
  } cases[] = {
      {24, 0, 0b0001},
      {24, 3, 0b1000},
      {26, 2, 0b0100},
      {27, 0, 0b0011},
      {27, 3, 0b1001},
      {36, 1, 0b0111},
      {44, 2, 0b0111},
      {44, 0, 0b0111},
      {44, 3, 0b1011},
      {45, 3, 0b1111},
      // Below even that the end stays in view: the terminal scrolls.
      {10, 1, 0b0010},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, robot " + std::to_string(c.robot));
    resetDemoState();
    robotId = c.robot;
    standInRows() = c.rows;
    StdoutCapture capture;
    printRobotInfo();
    const std::string written = capture.finish();
    EXPECT_EQ(written, placedOnCurses(idleScreen(c.robot, c.blocks)));
    const std::string text = withoutMarkers(written);
    int lines = 1;  // the link's line has no line end
    for (size_t at = 0; (at = text.find("\n", at)) != std::string::npos; ++at) ++lines;
    if (c.rows >= 18) {
      EXPECT_LE(lines, c.rows) << "nothing scrolls out of view";
    }
  }
}

TEST_F(SmallTerminal, RobotZerosHeadingWithTheHelpHintIsInViewAt80x24) {
  StdoutCapture capture;
  printRobotInfo();
  const std::string text = withoutMarkers(capture.finish());
  EXPECT_EQ(
      text.rfind("************************\n\r*** RECEPTION ROBOT0 ***\t\tPress h for help\n\r", 0),
      0u);
}

TEST_F(SmallTerminal, TheLinkLineNeverWraps) {
  standInColumns() = 30;
  StdoutCapture capture;
  printRobotInfo();
  const std::string text = withoutMarkers(capture.finish());
  EXPECT_EQ(text.substr(text.rfind('\r') + 1), std::string("LINK: running | robot 0 quali"));
}

// The help text's rows, each with its line end.
std::vector<std::string> helpRows() {
  std::vector<std::string> rows;
  for (size_t start = 0; start < helpScreen().size();) {
    const size_t end = helpScreen().find("\n\r", start) + 2;
    rows.push_back(helpScreen().substr(start, end - start));
    start = end;
  }
  return rows;
}

std::string helpPage(int first, int count) {
  const std::vector<std::string> rows = helpRows();
  std::string page;
  for (int i = first; i < first + count; ++i) page += rows[static_cast<size_t>(i)];
  return page + "-- lines " + std::to_string(first + 1) + "-" + std::to_string(first + count) +
         " of 30: Up/Down, PgUp/PgDn or space to scroll, h to close --";
}

TEST_F(SmallTerminal, TheHelpScreenPagesSoThatEveryLineCanBeRead) {
  ASSERT_EQ(helpRows().size(), 30u);
  constexpr int up = 259, down = 258, pageDown = 338, pageUp = 339;
  // Each key moves the page of 23 rows shown next; q and other keys do nothing.
  scriptedKeys() = {down, pageDown, down, up, 'q', pageUp, up, ' ', 'h'};
  const int firstRows[] = {0, 1, 7, 7, 6, 6, 0, 0, 7};
  StdoutCapture capture;
  printHelp();
  const std::string written = capture.finish();
  std::string expected;
  for (int first : firstRows) expected += placedOnCurses(helpPage(first, 23));
  EXPECT_EQ(written, expected);
  EXPECT_TRUE(scriptedKeys().empty());
}

TEST_F(SmallTerminal, TheHelpScreenThatFitsIsWrittenWholeAsBefore) {
  standInRows() = 31;
  scriptedKeys() = {258, 'h'};
  StdoutCapture capture;
  printHelp();
  EXPECT_EQ(capture.finish(), placedOnCurses(helpScreen()) + placedOnCurses(helpScreen()));
}

}  // namespace
}  // namespace demotest
