// The demo's main program on both library interfaces, run as recorded
// programs: stand-ins for the library and curses echo every call into the
// demo's standard output, so the order of calls and text is checked as one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected-screens.h"
#include "run-program.h"

namespace demotest {
namespace {

// The output cut into items: a stand-in call ("@@name(args)") or a run of the
// demo's own text between two calls.
std::vector<std::string> items(const std::string &output) {
  std::vector<std::string> result;
  size_t pos = 0;
  while (pos < output.size()) {
    const size_t call = output.find("@@", pos);
    if (call != pos) {
      result.push_back(output.substr(pos, call - pos));
      if (call == std::string::npos) break;
    }
    const size_t end = output.find('\n', call);
    result.push_back(output.substr(call, end - call));
    pos = end == std::string::npos ? output.size() : end + 1;
  }
  return result;
}

std::vector<std::string> callsStartingWith(const std::vector<std::string> &all,
                                           const std::vector<std::string> &prefixes) {
  std::vector<std::string> picked;
  for (const std::string &item : all)
    for (const std::string &prefix : prefixes)
      if (item.rfind(prefix, 0) == 0) {
        picked.push_back(item);
        break;
      }
  return picked;
}

std::string keys(const std::vector<int> &codes) {
  std::string list = "QUIBODEMO_TEST_KEYS=";
  for (size_t i = 0; i < codes.size(); ++i) list += (i ? "," : "") + std::to_string(codes[i]);
  return list;
}

const std::string prompts =
    "\r\nInsert the robot address 0: \r\nInsert the robot address 1: "
    "\r\nInsert the robot address 2: \r\nInsert the robot address 3: ";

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

TEST(MainLoop, QuitPassSendsFetchesAndRedrawsThenStopsTheLinkBeforeTheTerminal) {
  const ProgramRun run = runProgram(RECORDED_DEMO, "11 22 33 44\n", keys({'q'}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::string> expected = {
      prompts,
      "@@cursesStart",
      "@@startCommunication(11,22,33,44;4)",
      "@@wgetch=113",
      "@@setLeftSpeed(11,0)",
      "@@setRightSpeed(11,0)",
      "@@setRed(11,0)",
      "@@setBlue(11,0)",
      "@@setGreen(11,0)",
      "@@getAllProximityFromAll",
      "@@getAllGroundFromAll",
      "@@wrefresh",
      recordedScreen,
      "@@stopCommunication",
      "@@endwin",
  };
  EXPECT_EQ(items(run.output), expected);
}

TEST(MainLoop, FourRobotInterfaceOpensThenStoresTheAddressesInOrder) {
  const ProgramRun run = runProgram(RECORDED_DEMO4, "11 22 33 44\n", keys({'q'}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::string> expected = {
      prompts,
      "@@cursesStart",
      "@@openRobotComm",
      "@@setRobotAddress(0,11)",
      "@@setRobotAddress(1,22)",
      "@@setRobotAddress(2,33)",
      "@@setRobotAddress(3,44)",
      "@@wgetch=113",
      "@@setLeftSpeed(11,0)",
      "@@setRightSpeed(11,0)",
      "@@setRed(11,0)",
      "@@setBlue(11,0)",
      "@@setGreen(11,0)",
      "@@getAllProximity4",
      "@@getAllGround4",
      "@@wrefresh",
      recordedScreen,
      "@@closeRobotComm",
      "@@endwin",
  };
  EXPECT_EQ(items(run.output), expected);
}

TEST(MainLoop, AnswersThatAreNotNumbersLeaveTheRemainingAddressesZero) {
  const struct {
    const char *input;
    const char *start;
  } cases[] = {
      {"abc\n", "@@startCommunication(0,0,0,0;4)"},
      {"11 22\n", "@@startCommunication(11,22,0,0;4)"},
      {"", "@@startCommunication(0,0,0,0;4)"},
      {"-5\n7\n0x10\n99\n", "@@startCommunication(-5,7,0,0;4)"},
      {"1 2 3 4 5\n", "@@startCommunication(1,2,3,4;4)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    const ProgramRun run = runProgram(RECORDED_DEMO, c.input, keys({'q'}));
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::vector<std::string> all = items(run.output);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0], prompts) << "all four prompts, the later ones without waiting";
    EXPECT_EQ(all[2], c.start);
  }
}

TEST(MainLoop, OnlyTheCurrentRobotIsCommandedAndANewOneGetsThePresentValues) {
  const ProgramRun run =
      runProgram(RECORDED_DEMO, "11 22 33 44\n", keys({'+', '+', 259, 'r', '2', -1, 'q'}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::string> expected = {
      "@@setLeftSpeed(11,0)",   "@@setRightSpeed(11,0)",  "@@setRed(11,0)",
      "@@setBlue(11,0)",        "@@setGreen(11,0)",       "@@setLeftSpeed(11,0)",
      "@@setRightSpeed(11,0)",  "@@setRed(11,0)",         "@@setBlue(11,0)",
      "@@setGreen(11,0)",       "@@setLeftSpeed(11,10)",  "@@setRightSpeed(11,10)",
      "@@setRed(11,0)",         "@@setBlue(11,0)",        "@@setGreen(11,0)",
      "@@setLeftSpeed(11,10)",  "@@setRightSpeed(11,10)", "@@setRed(11,1)",
      "@@setBlue(11,0)",        "@@setGreen(11,0)",       "@@setLeftSpeed(33,10)",
      "@@setRightSpeed(33,10)", "@@setRed(33,1)",         "@@setBlue(33,0)",
      "@@setGreen(33,0)",       "@@setLeftSpeed(33,0)",   "@@setRightSpeed(33,0)",
      "@@setRed(33,1)",         "@@setBlue(33,0)",        "@@setGreen(33,0)",
      "@@setLeftSpeed(33,0)",   "@@setRightSpeed(33,0)",  "@@setRed(33,1)",
      "@@setBlue(33,0)",        "@@setGreen(33,0)",
  };
  EXPECT_EQ(callsStartingWith(items(run.output), {"@@set"}), expected);
}

TEST(MainLoop, KeyActionsComeBeforeTheCommandsOfTheirPass) {
  const ProgramRun run = runProgram(RECORDED_DEMO, "11 22 33 44\n", keys({'k', '1', 'k', 'q'}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::string> expected = {
      "@@wgetch=107",           "@@calibrateSensors(11)",
      "@@setLeftSpeed(11,0)",   "@@wgetch=49",
      "@@setLeftSpeed(22,0)",   "@@wgetch=107",
      "@@calibrateSensors(22)", "@@setLeftSpeed(22,0)",
      "@@wgetch=113",           "@@setLeftSpeed(22,0)",
  };
  EXPECT_EQ(callsStartingWith(items(run.output), {"@@wgetch", "@@calibrate", "@@setLeftSpeed"}),
            expected);
}

TEST(MainLoop, WhileHelpIsOpenNothingIsSentOrRedrawn) {
  const ProgramRun run = runProgram(RECORDED_DEMO, "11 22 33 44\n", keys({'h', 'q', 'h', 'q'}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::string> all = items(run.output);
  const std::vector<std::string> expected = {prompts,
                                             "@@cursesStart",
                                             "@@startCommunication(11,22,33,44;4)",
                                             "@@wgetch=104",
                                             "@@wclear",
                                             "@@wrefresh",
                                             helpScreen,
                                             "@@wgetch=113",
                                             "@@wrefresh",
                                             helpScreen,
                                             "@@wgetch=104",
                                             "@@wrefresh",
                                             "@@setLeftSpeed(11,0)"};
  ASSERT_GE(all.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(expected.size())),
            expected);
  EXPECT_EQ(all.back(), "@@endwin") << "the q read during help did not end the program";
  EXPECT_EQ(callsStartingWith(all, {"@@wgetch"}).size(), 4u);
}

}  // namespace
}  // namespace demotest
