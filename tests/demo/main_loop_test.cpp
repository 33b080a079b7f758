// The demo's main program on both library interfaces, run as recorded
// programs: stand-ins for the library and curses echo every call into the
// demo's standard output, so the order of calls and text is checked as one.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "curses-stand-in.h"
#include "expected-screens.h"
#include "run-program.h"

namespace demotest {
namespace {

// The output cut into items: a stand-in call ("@@name(args)") or a run of the
// demo's own text between two calls.
std::vector<std::string> items(const std::string &output) {
  // For example "a\n@@f(1)\nb" gives "a\n", "@@f(1)" and "b": a call loses the newline that ends
  // it, while text keeps its own. Two texts never stand side by side, so a whole screen drawn
  // between two calls is one item.
  std::vector<std::string> result;
  size_t pos = 0;
  while (pos < output.size()) {
    const size_t call = output.find("@@", pos);
    // Text stands before the next call. When no call is left, the length runs to the end of the
    // output and the loop stops there.
    if (call != pos) {
      result.push_back(output.substr(pos, call - pos));
      if (call == std::string::npos) break;
    }
    const size_t end = output.find('\n', call);
    result.push_back(output.substr(call, end - call));
    // A last call without a newline, as from a program that ended abruptly, still counts and ends
    // the loop.
    pos = end == std::string::npos ? output.size() : end + 1;
  }
  return result;
}

std::vector<std::string> callsStartingWith(const std::vector<std::string> &all,
                                           const std::vector<std::string> &prefixes) {
  // The order of the output is kept, and an item that fits several prefixes is taken once. A
  // prefix without its bracket, such as "@@setSpeeds", picks the calls for every robot.
  std::vector<std::string> picked;
  for (const std::string &item : all)
    for (const std::string &prefix : prefixes)
      if (item.rfind(prefix, 0) == 0) {
        picked.push_back(item);
        break;
      }
  return picked;
}

// The environment of a recorded run: its scripted keys, and the terminal's
// rows when given.
std::vector<std::string> keys(const std::vector<int> &codes, int rows = 0) {
  std::string list = "QUIBODEMO_TEST_KEYS=";
  // Characters are written as their codes, so {'q', -1} becomes "113,-1". A -1 is a read that
  // returns no key.
  for (size_t i = 0; i < codes.size(); ++i) list += (i ? "," : "") + std::to_string(codes[i]);
  std::vector<std::string> env = {list};
  // With no rows given the variable is left out rather than set to 0.
  if (rows > 0) env.push_back("QUIBODEMO_TEST_ROWS=" + std::to_string(rows));
  return env;
}

// The four addresses typed on one line: the three typed ahead are shown as
// taken, each line ended.
const std::string prompts =
    "\r\nInsert the robot address 0: \r\nInsert the robot address 1: 22\r\n"
    "\r\nInsert the robot address 2: 33\r\n\r\nInsert the robot address 3: 44\r\n";

// At the end: the wheels of all four robots to 0, then their delivery awaited.
std::vector<std::string> quitStops() {
  // The calls are grouped by kind, not by robot: no robot's stop waits for the delivery of
  // another's. The first four items are the wheel commands, which other tests rely on when they
  // take just those.
  std::vector<std::string> calls;
  for (int a : {11, 22, 33, 44}) calls.push_back("@@setSpeeds(" + std::to_string(a) + ",0,0)");
  for (int a : {11, 22, 33, 44})
    calls.push_back("@@resetMessageIsSentFlag(" + std::to_string(a) + ")");
  for (int a : {11, 22, 33, 44}) calls.push_back("@@messageIsSent(" + std::to_string(a) + ")=1");
  return calls;
}

// The first list is taken by value, so the caller's own stays as it was.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The stand-in library's readings (1000 + 100 row + sensor, 2000 + ... for
// ground) with robot 0 at address 11 current and everything else 0.
const std::string recordedScreen =
    statusScreen({{"1000\t 1001\t 1002\t 1003\t 1004\t 1005\t 1006\t 1007\t\n\r",
                   "1100\t 1101\t 1102\t 1103\t 1104\t 1105\t 1106\t 1107\t\n\r",
                   "1200\t 1201\t 1202\t 1203\t 1204\t 1205\t 1206\t 1207\t\n\r",
                   "1300\t 1301\t 1302\t 1303\t 1304\t 1305\t 1306\t 1307\t\n\r"},
                  {"2000\t 2001\t\t 2002\t\t 2003\t\n\r", "2100\t 2101\t\t 2102\t\t 2103\t\n\r",
                   "2200\t 2201\t\t 2202\t\t 2203\t\n\r", "2300\t 2301\t\t 2302\t\t 2303\t\n\r"},
                  {"CURRENT ROBOT: id=0, addr=11\n\r", "speed to send:  +0\t\r\n",
                   "left:  +0\t right:  +0\t\n\r", "RGB LEDS: r:   0\t g:   0\t b:   0\t\n\r"}});
// Built from recordedScreen above, so it must stay below it: globals of one source file are
// initialised in the order they are written. The robot is number 0, as on the screen.
const std::string recordedPass = placedOnCurses(recordedScreen + runningLinkLine(0));
const std::string helpPass = placedOnCurses(helpScreen());

TEST(MainLoop, QuitPassSendsFetchesAndRedrawsThenStopsTheLinkBeforeTheTerminal) {
  // A single q makes one pass. The key is read first, yet the pass still sends, fetches and
  // redraws before the loop ends.
  const ProgramRun run = runProgram(RECORDED_DEMO, "11 22 33 44\n", keys({'q'}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::string> expected = {
      prompts,
      "@@cursesStart",
      "@@setLinkMessageHandler(handler)",
      "@@setPacingMode(1)",
      "@@startCommunication(11,22,33,44;4)",
      "@@wgetch=113",
      "@@setSpeeds(11,0,0)",
      "@@setRed(11,0)",
      "@@setBlue(11,0)",
      "@@setGreen(11,0)",
      "@@getAllProximityFromAll",
      "@@getAllGroundFromAll",
      "@@getLinkState",
      "@@getRFQuality(11)",
      "@@getRobotStats(11)",
      "@@wrefresh",
      recordedPass,
  };
  // The whole output is compared, so an extra call anywhere fails. The handler is set before the
  // link starts and removed after it stops, so the library's lines have somewhere to go for as
  // long as the link is up.
  EXPECT_EQ(items(run.output),
            joined(joined(expected, quitStops()),
                   {"@@stopCommunication", "@@setLinkMessageHandler(NULL)", "@@endwin"}));
}

TEST(MainLoop, FourRobotInterfaceOpensThenStoresTheAddressesInOrder) {
  const ProgramRun run = runProgram(RECORDED_DEMO4, "11 22 33 44\n", keys({'q'}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  // What differs from the other interface is the opening, the addresses given one by one after it,
  // the two fetches and the closing. The keys, commands, screen and final stops are the same.
  const std::vector<std::string> expected = {
      prompts,
      "@@cursesStart",
      "@@setLinkMessageHandler(handler)",
      "@@setPacingMode(1)",
      "@@openRobotComm",
      "@@setRobotAddress(0,11)",
      "@@setRobotAddress(1,22)",
      "@@setRobotAddress(2,33)",
      "@@setRobotAddress(3,44)",
      "@@wgetch=113",
      "@@setSpeeds(11,0,0)",
      "@@setRed(11,0)",
      "@@setBlue(11,0)",
      "@@setGreen(11,0)",
      "@@getAllProximity4",
      "@@getAllGround4",
      "@@getLinkState",
      "@@getRFQuality(11)",
      "@@getRobotStats(11)",
      "@@wrefresh",
      recordedPass,
  };
  EXPECT_EQ(items(run.output),
            joined(joined(expected, quitStops()),
                   {"@@closeRobotComm", "@@setLinkMessageHandler(NULL)", "@@endwin"}));
}

TEST(MainLoop, HelpPrintsTheUsageAndAnyOtherArgumentIsRefusedBeforeAnyPrompt) {
  // The first argument decides: --help followed by a bad option prints the usage with status 0,
  // while the bad option first is refused with status 2 and its message goes to the error stream.
  const struct {
    const char *program;
    std::vector<std::string> args;
    int status;
    std::string usage, errors;  // the usage's first line, or "" for no output at all
  } cases[] = {
      {QUIBODEMO, {"--help"}, 0, "Usage: quibodemo [--help]\n", ""},
      {QUIBODEMO4, {"--help"}, 0, "Usage: quibodemo4 [--help]\n", ""},
      {QUIBODEMO, {"-h"}, 0, "Usage: quibodemo [--help]\n", ""},
      {QUIBODEMO, {"--help", "--bogus"}, 0, "Usage: quibodemo [--help]\n", ""},
      {QUIBODEMO,
       {"--bogus", "--help"},
       2,
       "",
       "quibodemo: unknown option '--bogus'\nTry 'quibodemo --help'.\n"},
      {QUIBODEMO4, {"-x"}, 2, "", "quibodemo4: unknown option '-x'\nTry 'quibodemo4 --help'.\n"},
      {QUIBODEMO,
       {"11"},
       2,
       "",
       "quibodemo: takes no arguments ('11'): it asks for the addresses\nTry 'quibodemo "
       "--help'.\n"},
      // On the stand-ins: neither the library nor the terminal is touched.
      {RECORDED_DEMO, {"--help"}, 0, "Usage: quibodemo [--help]\n", ""},
      {RECORDED_DEMO4,
       {"--bogus"},
       2,
       "",
       "quibodemo4: unknown option '--bogus'\nTry 'quibodemo4 --help'.\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args[0]);
    // Addresses and a q are supplied although they should stay unread. A program that wrongly went
    // on would then run to its end and show its prompts or calls in the output.
    const ProgramRun run = runProgram(c.program, "11 22 33 44\n", keys({'q'}), c.args);
    EXPECT_EQ(run.exitStatus, c.status) << run.output << run.errors;
    EXPECT_EQ(run.errors, c.errors);
    // A refusal must leave standard output empty, so there is no usage text to look into.
    if (c.usage.empty()) {
      EXPECT_EQ(run.output, "");
      continue;
    }
    EXPECT_EQ(run.output.substr(0, c.usage.size()), c.usage);
    EXPECT_NE(run.output.find("  -h, --help  print this and exit\n"), std::string::npos);
    EXPECT_EQ(run.output.find("Insert the robot address"), std::string::npos) << "no prompt";
    EXPECT_EQ(run.output.find("@@"), std::string::npos) << "no call";
  }
}

TEST(MainLoop, AWordIsAskedAgainAndTheEndOfInputEndsTheProgramBeforeTheLink) {
  // A refused entry does not use up its place: after "11 70000" the next number, 22, becomes
  // address 1, and the link starts with the same four addresses as in the first case. Input that
  // ends with fewer than four gives status 1.
  const struct {
    const char *input;
    int status;
    const char *start;  // the link's start, or "" for none
  } cases[] = {
      {"robot1\n11 22 33 44\n", 0, "@@startCommunication(11,22,33,44;4)"},
      {"11 70000\n22\n33\n44\n", 0, "@@startCommunication(11,22,33,44;4)"},
      {"", 1, ""},
      {"11 22\n", 1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    const ProgramRun run = runProgram(RECORDED_DEMO, c.input, keys({'q'}));
    EXPECT_EQ(run.exitStatus, c.status) << run.output;
    const std::vector<std::string> all = items(run.output);
    ASSERT_GE(all.size(), 1u);
    if (c.status == 0) {
      // Guards the fixed positions below: item 0 is the prompts' text, 1 the start of curses, 2
      // the handler, 3 the pacing and 4 the link.
      ASSERT_GE(all.size(), 5u);
      EXPECT_EQ(all[1], "@@cursesStart");
      EXPECT_EQ(all[3], "@@setPacingMode(1)");
      EXPECT_EQ(all[4], c.start);
    } else {
      EXPECT_EQ(all.size(), 1u) << "neither the terminal nor the link is touched";
      EXPECT_NE(all[0].find("the input has ended"), std::string::npos) << all[0];
    }
  }
}

TEST(MainLoop, EverySignalThatEndsTheDemoEndsItAsQDoesWithItsStatus) {
  // The status is 128 plus the signal's number, as shells report it: SIGINT is 2 and gives 130,
  // SIGTERM is 15 and gives 143. The keys before the signal let the loop, or the help screen, run
  // normally first.
  const struct {
    int signal, status;
    std::vector<int> keys;
  } cases[] = {
      {SIGINT, 130, {'+', raiseKey(SIGINT)}},
      {SIGTERM, 143, {'+', raiseKey(SIGTERM)}},
      {SIGHUP, 129, {'+', raiseKey(SIGHUP)}},
      {SIGQUIT, 131, {'+', raiseKey(SIGQUIT)}},
      // A closing terminal: the second comes before the demo has read the first.
      {SIGHUP, 129, {'+', raiseTwiceKey(SIGHUP)}},
      // A terminal that hangs up without a signal reaching the demo: as SIGHUP.
      {SIGHUP, 129, {'+', terminalGoneKey}},
      // In the help screen's wait: it closes, and the demo ends.
      {SIGINT, 130, {'h', 'x', raiseKey(SIGINT)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.signal);
    const ProgramRun run = runProgram(RECORDED_DEMO, "11 22 33 44\n", keys(c.keys));
    EXPECT_EQ(run.exitStatus, c.status) << run.output;
    const std::vector<std::string> all = items(run.output);
    const std::string raised = "@@raise(" + std::to_string(c.signal) + ")";
    // A terminal that hangs up leaves no raise in the output, so its failed read marks the moment
    // instead. For a signal raised twice this finds the first.
    const auto at = std::find_if(all.begin(), all.end(), [&](const std::string &item) {
      return item == raised || item == "@@wgetch=-1, the terminal gone";
    });
    ASSERT_NE(at, all.end()) << run.output;
    // The pass the signal came in is finished, then the link and the terminal end.
    const std::vector<std::string> rest(at + 1, all.end());
    // Reads of keys are among the prefixes although none is expected: one that came after the
    // signal would show here and fail the comparison. The green level, the ground fetch and the
    // refresh stand for the sending, fetching and drawing of a pass.
    const std::vector<std::string> tail =
        callsStartingWith(rest, {"@@setGreen", "@@getAllGround", "@@wrefresh",
                                 "@@stopCommunication", "@@endwin", "@@wgetch"});
    const std::vector<std::string> afterHelp = {
        "@@wrefresh", "@@setGreen(11,0)",    "@@getAllGroundFromAll",
        "@@wrefresh", "@@stopCommunication", "@@endwin"};
    // The help screen makes one more refresh before the normal pass resumes. Without help the list
    // starts at that pass, so its first item is dropped.
    const std::vector<std::string> afterPass(afterHelp.begin() + 1, afterHelp.end());
    EXPECT_EQ(tail, c.keys[0] == 'h' ? afterHelp : afterPass);
    // Nothing is printed after the terminal is restored, so the robots' stop was confirmed here
    // too.
    EXPECT_EQ(rest.back(), "@@endwin");
  }
}

TEST(MainLoop, ARepeatOfTheSignalWhileTheRobotsStopIsIgnored) {
  for (int signal : {SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(signal);
    std::vector<std::string> env = keys({'+', raiseKey(signal)});
    env.push_back("QUIBODEMO_TEST_SIGNAL_IN_STOP=" + std::to_string(signal));
    const ProgramRun run = runProgram(RECORDED_DEMO, "11 22 33 44\n", env);
    // The default action of these signals would kill the process, with the robots' stop still
    // unconfirmed.
    EXPECT_EQ(run.signal, 0) << "not ended by the repeat";
    EXPECT_EQ(run.exitStatus, 128 + signal) << run.output;
    const std::vector<std::string> all = items(run.output);
    // Robot 0, at address 11, is current throughout, so a command to address 44 can come only from
    // the stops at the end. Its first occurrence therefore marks the last of them.
    const auto stop = std::find(all.begin(), all.end(), "@@setSpeeds(44,0,0)");
    ASSERT_NE(stop, all.end()) << run.output;
    EXPECT_EQ(callsStartingWith(std::vector<std::string>(stop, all.end()),
                                {"@@raise", "@@messageIsSent", "@@stopCommunication", "@@endwin"}),
              (std::vector<std::string>{"@@raise(" + std::to_string(signal) + ")",
                                        "@@messageIsSent(11)=1", "@@messageIsSent(22)=1",
                                        "@@messageIsSent(33)=1", "@@messageIsSent(44)=1",
                                        "@@stopCommunication", "@@endwin"}))
        << "the stop is awaited to its end, then the link and the terminal end";
  }
}

TEST(MainLoop, CtrlZStopsTheRobotsAndRestoresTheTerminalBeforeItSuspendsAndFgRedraws) {
  // Ctrl-Z comes while the read waits, with the up arrow held: the wheels
  // of that key are not what the robot gets after fg.
  const ProgramRun run =
      runProgram(RECORDED_DEMO, "11 22 33 44\n",
                 keys({'+', '+', 259, raiseKey(SIGTSTP), withPreviousKey, 259, -1, 'q'}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  ASSERT_EQ(run.stops.size(), 1u) << "suspended once";
  EXPECT_EQ(run.stops[0].first, SIGTSTP) << "as a shell's job stopped by Ctrl-Z";
  // Each stop is kept with the length of the output at that moment, which cuts the output into
  // what came before the suspend and what came after fg.
  const std::vector<std::string> before = items(run.output.substr(0, run.stops[0].second));
  const std::vector<std::string> after = items(run.output.substr(run.stops[0].second));
  // 20 is the number of SIGTSTP on the usual Linux systems.
  const auto raised = std::find(before.begin(), before.end(), "@@raise(20)");
  ASSERT_NE(raised, before.end()) << run.output;
  // The interrupted read still hands over the arrow, but no wheel command for it follows: the next
  // calls are the stops. The comparison runs to the end of the first part, so nothing may come
  // after endwin either.
  std::vector<std::string> suspend = {"@@raise(20)", "@@wgetch=259"};
  const std::vector<std::string> stops = quitStops();
  suspend.insert(suspend.end(), stops.begin(), stops.end());
  suspend.push_back("@@endwin");
  EXPECT_EQ(std::vector<std::string>(raised, before.end()), suspend)
      << "all four stopped and confirmed, the terminal restored, nothing else before the suspend";
  // After fg: the screen cleared for a whole redraw, the robot stopped until a
  // key (none comes), then q.
  std::vector<std::string> expectedAfter = {"@@wclear",     "@@setSpeeds(11,0,0)", "@@wrefresh",
                                            "@@wgetch=-1",  "@@setSpeeds(11,0,0)", "@@wrefresh",
                                            "@@wgetch=113", "@@setSpeeds(11,0,0)", "@@wrefresh"};
  // The filter below takes no delivery calls, so just the four wheel commands of the final stop
  // are added here.
  for (const std::string &stop : quitStops())
    if (stop.rfind("@@setSpeeds", 0) == 0) expectedAfter.push_back(stop);
  expectedAfter.push_back("@@endwin");
  // After fg the first pass redraws without reading a key; the two after it read -1 and then q.
  // Wheels of 0 in each show that the arrow's speed did not survive the suspend.
  EXPECT_EQ(
      callsStartingWith(after, {"@@wclear", "@@setSpeeds", "@@wrefresh", "@@wgetch", "@@endwin"}),
      expectedAfter);
}

TEST(MainLoop, ASmallTerminalIsToldOnceAtStartHowManyRowsTheScreenNeeds) {
  const std::string notice =
      "{home}{el}The status screen needs 45 rows; this terminal has 24.\n\r"
      "{el}It shows the current robot, the commands and the link; others as rows allow.\n\r"
      "{el}Press h for the keys, q to quit.\n\r{el}{ed}";
  // Two keys make two passes, so a notice repeated on each redraw would be counted more than once.
  const ProgramRun small = runProgram(RECORDED_DEMO, "11 22 33 44\n", keys({'-', 'q'}, 24));
  ASSERT_EQ(small.exitStatus, 0) << small.output;
  // The notice is drawn and held for 3000 ms before the pacing is set and the link started, so no
  // robot is under command while the user reads it.
  const std::vector<std::string> expected = {prompts,
                                             "@@cursesStart",
                                             "@@setLinkMessageHandler(handler)",
                                             "@@wrefresh",
                                             notice,
                                             "@@hold(3000)",
                                             "@@setPacingMode(1)",
                                             "@@startCommunication(11,22,33,44;4)"};
  const std::vector<std::string> all = items(small.output);
  ASSERT_GE(all.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 8), expected);
  EXPECT_EQ(std::count(all.begin(), all.end(), notice), 1) << "once";

  // 45 rows are exactly what the notice asks for, the smallest height at which it must not appear.
  const ProgramRun tall = runProgram(RECORDED_DEMO, "11 22 33 44\n", keys({'q'}, 45));
  ASSERT_EQ(tall.exitStatus, 0) << tall.output;
  EXPECT_EQ(tall.output.find("The status screen needs"), std::string::npos);
}

TEST(MainLoop, AStopThatIsNotDeliveredIsAwaitedABoundedTimeThenNamed) {
  const ProgramRun run =
      runProgram(RECORDED_DEMO, "11 22 33 44\n",
                 {"QUIBODEMO_TEST_KEYS=113", "QUIBODEMO_TEST_UNDELIVERED=22,44"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::string> all = items(run.output);
  // Robots 11 and 33 confirm at the first question. A second question to either would add an item
  // to this list.
  const std::vector<std::string> tail =
      callsStartingWith(all, {"@@messageIsSent(11)", "@@messageIsSent(33)", "@@stopCommunication"});
  const std::vector<std::string> expected = {"@@messageIsSent(11)=1", "@@messageIsSent(33)=1",
                                             "@@stopCommunication"};
  EXPECT_EQ(tail, expected) << "each robot confirmed is asked no more";
  const auto waits = callsStartingWith(all, {"@@messageIsSent(22)"});
  EXPECT_GT(waits.size(), 2u) << "the demo waited for robot 22";
  // The two silent robots are asked in the same rounds, so neither is given up before the other.
  EXPECT_EQ(waits.size(), callsStartingWith(all, {"@@messageIsSent(44)"}).size());
  const auto stop = std::find(all.begin(), all.end(), "@@stopCommunication");
  ASSERT_NE(stop, all.end());
  // The waiting has to happen while the link is still open, since a stopped link could deliver
  // nothing more.
  EXPECT_LT(std::find(all.begin(), all.end(), "@@messageIsSent(22)=0"), stop);
  EXPECT_EQ(all.back(),
            "The stop was not confirmed within 300 ms by the robots at addresses 22, 44: they may "
            "still be moving.\n")
      << "said after the terminal is restored";
  EXPECT_EQ(all[all.size() - 2], "@@endwin");
}

TEST(MainLoop, TheLibrarysLinesGoToTheScreenWhileItIsUpAndOneNotShownIsPrintedAfter) {
  // The line comes as the link stops, after the last redraw, so the screen has no chance to show
  // it. The handler is still set at that point, which is how the line is kept.
  const ProgramRun run =
      runProgram(RECORDED_DEMO, "11 22 33 44\n",
                 {"QUIBODEMO_TEST_KEYS=113", "QUIBODEMO_TEST_LINE_AT_STOP=base station back"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::string> all = items(run.output);
  const std::vector<std::string> tail = {"@@stopCommunication", "@@setLinkMessageHandler(NULL)",
                                         "@@endwin", "base station back\n"};
  // Makes sure that stepping back four items below stays within the list.
  ASSERT_GE(all.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(all.end() - 4, all.end()), tail);
}

TEST(MainLoop, OnlyTheCurrentRobotIsCommandedAndANewOneStartsStoppedWithItsOwnLeds) {
  // Eight keys make eight passes. Two + presses and the arrow give wheels of 10, which the r pass
  // sends again because speeds last until changed. The 2 stops robot 11 and moves to the one at
  // address 33; the 0 goes back.
  const ProgramRun run =
      runProgram(RECORDED_DEMO, "11 22 33 44\n", keys({'+', '+', 259, 'r', '2', -1, '0', 'q'}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::string> expected = {
      "@@setSpeeds(11,0,0)",   "@@setRed(11,0)",      "@@setBlue(11,0)",     "@@setGreen(11,0)",
      "@@setSpeeds(11,0,0)",   "@@setRed(11,0)",      "@@setBlue(11,0)",     "@@setGreen(11,0)",
      "@@setSpeeds(11,10,10)", "@@setRed(11,0)",      "@@setBlue(11,0)",     "@@setGreen(11,0)",
      "@@setSpeeds(11,10,10)", "@@setRed(11,1)",      "@@setBlue(11,0)",     "@@setGreen(11,0)",
      "@@setSpeeds(11,0,0)",   "@@setSpeeds(33,0,0)", "@@setRed(33,0)",      "@@setBlue(33,0)",
      "@@setGreen(33,0)",      "@@setSpeeds(33,0,0)", "@@setRed(33,0)",      "@@setBlue(33,0)",
      "@@setGreen(33,0)",      "@@setSpeeds(33,0,0)", "@@setSpeeds(11,0,0)", "@@setRed(11,1)",
      "@@setBlue(11,0)",       "@@setGreen(11,0)",    "@@setSpeeds(11,0,0)", "@@setRed(11,1)",
      "@@setBlue(11,0)",       "@@setGreen(11,0)",
  };
  // The delivery calls are cut off, as the filter below does not pick them.
  const std::vector<std::string> all = quitStops();
  const std::vector<std::string> stops(all.begin(), all.begin() + 4);
  EXPECT_EQ(
      callsStartingWith(items(run.output), {"@@setSpeeds", "@@setRed", "@@setBlue", "@@setGreen"}),
      joined(expected, stops))
      << "the robot left behind is stopped before the new one is commanded; the new one gets "
         "wheels 0 and the LED levels it had, robot 11 its red 1 back";
}

TEST(MainLoop, KeyActionsComeBeforeTheCommandsOfTheirPass) {
  const ProgramRun run = runProgram(RECORDED_DEMO, "11 22 33 44\n", keys({'k', '1', 'k', 'q'}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  // The first k calibrates robot 11, the 1 stops it and starts robot 22, and the second k
  // calibrates 22, so a key acts before its own pass sends anything. At the end 22 gets a stop
  // twice: in the q pass and among the final four.
  const std::vector<std::string> expected = {
      "@@wgetch=107",        "@@calibrateSensors(11)", "@@setSpeeds(11,0,0)",
      "@@wgetch=49",         "@@setSpeeds(11,0,0)",    "@@setSpeeds(22,0,0)",
      "@@wgetch=107",        "@@calibrateSensors(22)", "@@setSpeeds(22,0,0)",
      "@@wgetch=113",        "@@setSpeeds(22,0,0)",    "@@setSpeeds(11,0,0)",
      "@@setSpeeds(22,0,0)", "@@setSpeeds(33,0,0)",    "@@setSpeeds(44,0,0)",
  };
  EXPECT_EQ(callsStartingWith(items(run.output), {"@@wgetch", "@@calibrate", "@@setSpeeds"}),
            expected);
}

TEST(MainLoop, TheRobotStopsBeforeHelpOpensAndWhileItIsOpenNothingIsSentOrRedrawn) {
  // Within help the first q is just a key that leaves help open; the second h closes it, and the
  // last q ends the program.
  const ProgramRun run = runProgram(RECORDED_DEMO, "11 22 33 44\n", keys({'h', 'q', 'h', 'q'}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::string> all = items(run.output);
  // Between opening and closing there are reads, refreshes and the help text, with no wheel, LED
  // or fetch call. The stop must come before the clearing, since no further command goes out until
  // help closes, and a moving robot would keep its last speed.
  const std::vector<std::string> expected = {prompts,
                                             "@@cursesStart",
                                             "@@setLinkMessageHandler(handler)",
                                             "@@setPacingMode(1)",
                                             "@@startCommunication(11,22,33,44;4)",
                                             "@@wgetch=104",
                                             "@@setSpeeds(11,0,0)",
                                             "@@wclear",
                                             "@@wrefresh",
                                             helpPass,
                                             "@@wgetch=113",
                                             "@@wrefresh",
                                             helpPass,
                                             "@@wgetch=104",
                                             "@@wrefresh",
                                             "@@setSpeeds(11,0,0)"};
  ASSERT_GE(all.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(expected.size())),
            expected);
  EXPECT_EQ(all.back(), "@@endwin") << "the q read during help did not end the program";
  // One read for each scripted key, so none was skipped or asked for twice.
  EXPECT_EQ(callsStartingWith(all, {"@@wgetch"}).size(), 4u);
}

}  // namespace
}  // namespace demotest
