// The curses build's link line below the status screen: its words for each
// state of the link, and the library's latest line with its age.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "call-log.h"
#include "demo-state-snapshot.h"
#include "demo-state.h"
#include "library-calls.h"
#include "link-messages.h"
#include "quibolink.h"
#include "recording-library.h"
#include "status-line.h"
#include "stdout-capture.h"
#include "terminal.h"

namespace demotest {
namespace {

using namespace quibodemo;

// Each case hands a LinkView straight to statusLine, so the wording is checked without the
// library, the terminal or the ring of messages. Ages are cut down to a whole unit, not rounded:
// 2999 ms reads 2 s and 150000 ms reads 2 min. The quality is rounded to one decimal, 97.46 to
// 97.5.
TEST(LinkLine, SaysTheStateTheQualityAndTheLatestMessageWithinTheWidth) {
  // These are 76 characters. At 80 columns there is no room left for the library's line after
  // them, while at 200 it follows. The robot's part is left out in this state.
  const std::string noStation =
      "LINK: no base station: plug it in; if it is, install udev/70-quibolink.rules";
  const struct {
    const char *name;
    // In order: the link's state, the robot, its quality in percent, the library's line, its age
    // in milliseconds, and whether the robot has yet to report. A negative quality reads as
    // unknown and wins over a missing report.
    LinkView view;
    // The text takes at most one character less than this. At 20 columns 19 remain, ending in
    // "rob"; at 17 the 16 left end in " | ", which is then dropped too.
    int columns;
    std::string line;
  } cases[] = {
      {"running", {QUIBO_LINK_RUNNING, 0, 100.0}, 100, "LINK: running | robot 0 quality 100.0%"},
      {"paused", {QUIBO_LINK_PAUSED, 1, 97.46}, 100, "LINK: paused | robot 1 quality 97.5%"},
      {"down", {QUIBO_LINK_DOWN, 2, 100.0}, 100, "LINK: down | robot 2 quality 100.0%"},
      {"lost, with the library's line",
       {QUIBO_LINK_LOST, 3, 0.0, "base station gone", 400},
       80,
       "LINK: lost, reconnecting | robot 3 quality 0.0% | 0 s ago: base station gone"},
      {"busy, with the library's line",
       {QUIBO_LINK_BUSY, 0, 0.0, "usb_claim_interface error -6", 300},
       120,
       "LINK: base station in use by another program, retrying | robot 0 quality 0.0% | 0 s ago: "
       "usb_claim_interface error -6"},
      {"running again",
       {QUIBO_LINK_RUNNING, 0, 100.0, "base station back", 2999},
       80,
       "LINK: running | robot 0 quality 100.0% | 2 s ago: base station back"},
      {"no base station: the words alone at 80 columns",
       {QUIBO_LINK_WAITING, 0, 0.0, "Could not find/open device", 1200},
       80,
       noStation},
      {"no base station: the library's line where it fits",
       {QUIBO_LINK_WAITING, 0, 0.0, "Could not find/open device", 1200},
       200,
       noStation + " | 1 s ago: Could not find/open device"},
      {"minutes",
       {QUIBO_LINK_RUNNING, 0, 50.0, "x", 150000},
       100,
       "LINK: running | robot 0 quality 50.0% | 2 min ago: x"},
      {"hours",
       {QUIBO_LINK_RUNNING, 0, 50.0, "x", 7300000},
       100,
       "LINK: running | robot 0 quality 50.0% | 2 h ago: x"},
      {"an address the library does not hold",
       {QUIBO_LINK_RUNNING, 1, -1.0},
       100,
       "LINK: running | robot 1 quality unknown"},
      {"a state of a newer library", {7, 0, 100.0}, 100, "LINK: state 7 | robot 0 quality 100.0%"},
      {"a robot that has not answered yet, whose quality reads 100%",
       {QUIBO_LINK_RUNNING, 2, 100.0, nullptr, 0, true},
       100,
       "LINK: running | robot 2 no report yet"},
      {"not answered yet, with the library's line",
       {QUIBO_LINK_LOST, 0, 0.0, "base station gone", 1500, true},
       100,
       "LINK: lost, reconnecting | robot 0 no report yet | 1 s ago: base station gone"},
      {"an absent address has no reports either: its quality is unknown",
       {QUIBO_LINK_RUNNING, 1, -1.0, nullptr, 0, true},
       100,
       "LINK: running | robot 1 quality unknown"},
      {"no base station: the words alone whether or not it has answered",
       {QUIBO_LINK_WAITING, 0, 0.0, nullptr, 0, true},
       100,
       noStation},
      {"cut after a separator, none left dangling",
       {QUIBO_LINK_RUNNING, 0, 100.0},
       17,
       "LINK: running"},
      {"cut within a word", {QUIBO_LINK_RUNNING, 0, 100.0}, 20, "LINK: running | rob"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(statusLine(c.view, c.columns), c.line);
  }
}

TEST(LinkLine, KeepsOnlyPrintableCharactersOfALibraryLine) {
  // The tab becomes a space, while the escape, the carriage return, the newline and the delete
  // each become a question mark, so a library line cannot move the cursor or clear the screen.
  noteLinkMessage("quibo-sim: \x1b[2Jscene\tfile\r\n\x7f", 2, nullptr);
  const LinkMessage m = latestLinkMessage();
  EXPECT_STREQ(m.text, "quibo-sim: ?[2Jscene file???");
  EXPECT_EQ(m.stream, 2);
  const unsigned before = m.serial;
  // A line longer than the buffer is cut to leave room for the ending null, and still counts as
  // one message in the serial.
  noteLinkMessage(std::string(500, 'a').c_str(), 1, nullptr);
  EXPECT_EQ(latestLinkMessage().serial, before + 1);
  EXPECT_EQ(std::string(latestLinkMessage().text), std::string(sizeof m.text - 1, 'a'));
}

TEST(LinkLine, TheStatusScreenShowsTheLatestLineFromTheLibrarysThread) {
  resetDemoState();
  std::thread library([] { noteLinkMessage("base station gone", 2, nullptr); });
  // Joining first makes the line certain to be in the ring before the screen is drawn.
  library.join();
  callLog().clear();
  StdoutCapture capture;
  printRobotInfo();
  const std::string written = capture.finish();
  // The link line is what follows the last carriage return of the screen.
  const std::string last = written.substr(written.rfind('\r') + 1);
  // The age is matched as any number of seconds because it depends on the real clock. The match
  // covers the whole rest of the output, so nothing may follow {ed}.
  EXPECT_TRUE(std::regex_match(
      last,
      std::regex(
          R"(\{el\}LINK: running \| robot 0 quality 87\.5% \| \d+ s ago: base station gone\{ed\})")))
      << last;
}

TEST(LinkLine, TheStatusScreenSaysWhenTheCurrentRobotHasNotAnsweredYet) {
  const struct {
    uint64_t reports;
    const char *line;
  } cases[] = {
      {0, "{el}LINK: running | robot 1 no report yet{ed}"},
      {1, "{el}LINK: running | robot 1 quality 87.5%{ed}"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reports);
    resetDemoState();
    // Robot 1 is the one at address 22, which the library calls below must name.
    robotId = 1;
    recordedReports() = c.reports;
    callLog().clear();
    StdoutCapture capture;
    printRobotInfo();
    const std::string written = capture.finish();
    // Put back before the checks, so that later tests find the usual one report.
    recordedReports() = 1;
    EXPECT_EQ(written.substr(written.rfind('\r') + 1), c.line);
    // A redraw asks for the state, the quality and the statistics once each, in this order, and
    // for no other robot.
    EXPECT_EQ(libraryCalls(),
              (std::vector<std::string>{"getLinkState", "getRFQuality(22)", "getRobotStats(22)"}))
        << "the current robot's, at address 22";
  }
}

TEST(LinkLine, TheLinesThatCameAfterTheLastRedrawArePrintedOnceTheTerminalIsRestored) {
  resetDemoState();
  // The terminal has to be up first: it is what installs the handler that sendLinkLine reaches.
  initTerminal();
  sendLinkLine("shown on the screen", 1);
  StdoutCapture capture;
  printRobotInfo();
  sendLinkLine("came at the stop", 1);
  sendLinkLine("and another", 1);
  closeTerminal();
  const std::string written = capture.finish();
  EXPECT_NE(written.find("0 s ago: shown on the screen"), std::string::npos);
  // The 4 skips "{ed}" itself. The exact match also shows that the line already on the screen is
  // not printed a second time.
  EXPECT_EQ(written.substr(written.find("{ed}") + 4), "came at the stop\nand another\n");
  sendLinkLine("after the screen", 1);
  EXPECT_STRNE(latestLinkMessage().text, "after the screen") << "the handler is removed";
}

}  // namespace
}  // namespace demotest
