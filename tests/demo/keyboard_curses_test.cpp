// The key map of the curses build: a call takes the key it waits for and
// those that came with it, ERR and any code outside the map stop the wheels,
// escape sequences are taken whole and a paste beyond one pass is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "call-log.h"
#include "curses-stand-in.h"
#include "demo-state-snapshot.h"
#include "demo-state.h"
#include "expected-screens.h"
#include "input.h"
#include "key-map-cases.h"
#include "library-calls.h"
#include "stdout-capture.h"

namespace demotest {
namespace {

using namespace quibodemo;

// Codes as ncurses delivers them with the keypad on.
constexpr int err = -1;
constexpr int keyUp = 259;

// The demo state, the call log and the script are shared by the whole process, so SetUp empties
// them all. Tests that loop over independent cases call it again before each case.
class CursesKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDemoState();
    callLog().clear();
    scriptedKeys().clear();
  }

  // Adds the key at the back without a mark, so it is the one read only when the script was empty
  // before.
  Snapshot press(int code) {
    scriptedKeys().push_back(code);
    handleKeyboardInput();
    return snapshot();
  }
};

TEST_F(CursesKeyboard, EachMappedKeyHasItsEffect) {
  for (const KeyCase &c : sharedKeyCases()) {
    SCOPED_TRACE(c.name);
    SetUp();
    restore(c.before);
    EXPECT_EQ(press(c.cursesCode), c.after);
    EXPECT_EQ(libraryCalls(), c.calls);
    EXPECT_TRUE(scriptedKeys().empty()) << "one key read per call";
  }
}

TEST_F(CursesKeyboard, KeysOutsideTheMapAreNoMotionKeyTheyStopTheWheelsOnly) {
  // The capitals stand beside mapped small letters, so the map must tell the cases apart; 4 and 9
  // lie beyond the last robot digit, 3.
  const int outside[] = {'x', 'A', 'Q', 'H', 'K', 'R', '4', '9', '=', '\n', 27, 0, 262, 410};
  for (int code : outside) {
    SCOPED_TRACE(code);
    SetUp();
    restore(moving);
    EXPECT_EQ(press(code), with(moving, 0, 0));
    EXPECT_TRUE(libraryCalls().empty());
  }
}

// Most of these hold a character that is a mapped key by itself: the k of {27, 'O', 'k'} would
// calibrate the robot, the q of Alt-q would set the quit flag and the 2 and 0 of a paste's opening
// would choose robots.
TEST_F(CursesKeyboard, UnknownEscapeSequencesAreTakenWholeNeverAsTheirLastLetter) {
  const struct {
    const char *name;
    std::deque<int> keys;
  } cases[] = {
      {"keypad + in tmux", {27, 'O', 'k'}},
      {"keypad Enter", {27, 'O', 'M'}},
      {"Shift-F1", {27, '[', '1', ';', '2', 'P'}},
      {"a paste's opening", {27, '[', '2', '0', '0', '~'}},
      {"Alt-k", {27, 'k'}},
      {"Alt-q", {27, 'q'}},
      {"Esc alone", {27}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    restore(moving);
    // Marking the codes after Esc as already there is what sets a sequence apart from an Esc typed
    // alone.
    scriptedKeys() = pasted(c.keys);
    handleKeyboardInput();
    EXPECT_EQ(snapshot(), with(moving, 0, 0));
    EXPECT_TRUE(libraryCalls().empty()) << "no calibration";
    EXPECT_TRUE(scriptedKeys().empty()) << "the whole sequence is read";
    // A key that comes right after the sequence is a key again (right after
    // a lone Esc it would be Alt and that key).
    if (c.keys.size() == 1) continue;
    std::deque<int> withPlus = c.keys;
    withPlus.push_back('+');
    scriptedKeys() = pasted(withPlus);
    handleKeyboardInput();
    // The speed is still 30 from the first half, so 35 shows that the plus was taken as a key and
    // not swallowed with the sequence.
    EXPECT_EQ(snapshot().speed, 35);
  }
}

TEST_F(CursesKeyboard, KeysTypedTogetherAreTakenInOnePassAndAPasteBeyondItIsDropped) {
  restore(moving);
  scriptedKeys() = pasted({'+', '+', keyUp, 'r'});
  handleKeyboardInput();
  // The keys act in order: the speed goes from 30 to 35 to 40, up copies 40 to both wheels, and r
  // takes red from 50 to 51.
  EXPECT_EQ(
      snapshot(),
      (Snapshot{
          .left = 40, .right = 40, .speed = 40, .red = 51, .green = 50, .blue = 50, .robot = 2}));
  EXPECT_TRUE(scriptedKeys().empty());

  // Forty pivots and a q: the pass takes 16 of them, the rest is dropped.
  std::deque<int> paste(40, 'a');
  paste.push_back('q');
  scriptedKeys() = pasted(paste);
  // This one carries no mark, so dropping the rest of the paste must stop in front of it.
  scriptedKeys().push_back(err);
  callLog().clear();
  handleKeyboardInput();
  EXPECT_EQ(
      snapshot(),
      (Snapshot{
          .left = -40, .right = 40, .speed = 40, .red = 51, .green = 50, .blue = 50, .robot = 2}));
  // 97 is 'a'. Of the 41 keys 16 are read, which leaves 24 pivots and the q, the 25 that are
  // dropped; the quit flag therefore stays 0 above.
  EXPECT_EQ(std::count(callLog().begin(), callLog().end(), "wgetch=97"), 16);
  EXPECT_EQ(callLog().back(), "flushinp(25)");
  EXPECT_EQ(scriptedKeys(), std::deque<int>{err}) << "only what came after the paste is left";
  // The err left behind the paste is read here; the one that press adds stays in the script.
  EXPECT_EQ(press(err).left, 0) << "the next pass without a key stops the wheels";
}

// The steps build on each other, with no reset between them. Robot 0 is left with red 2 and robot
// 1 with green 1, and each gets its level back when chosen again, while robot 3 starts at 0. The
// speed of 5 belongs to no robot and stays through the changes.
TEST_F(CursesKeyboard, ARobotChosenAgainGetsItsOwnLedLevelsBack) {
  const struct {
    int key;
    Snapshot after;
  } steps[] = {
      {'r', {.red = 1}},
      {'r', {.red = 2}},
      {'1', {.robot = 1}},
      {'g', {.green = 1, .robot = 1}},
      {'+', {.speed = 5, .green = 1, .robot = 1}},
      {'0', {.speed = 5, .red = 2}},
      {'3', {.speed = 5, .robot = 3}},
      {'1', {.speed = 5, .green = 1, .robot = 1}},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.key);
    EXPECT_EQ(press(step.key), step.after);
  }
}

TEST_F(CursesKeyboard, ATimedOutReadStopsTheWheelsOnly) {
  restore(moving);
  EXPECT_EQ(press(err), with(moving, 0, 0));
}

TEST_F(CursesKeyboard, TwentyPlusesGiveOneHundredAndStayThere) {
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(press('+').speed, 5 * i);
  EXPECT_EQ(press('+').speed, 100);
  // From 100 it takes 40 steps of 5 to reach -100; the 41st shows that the speed stays there.
  for (int i = 0; i < 41; ++i) press('-');
  EXPECT_EQ(snapshot().speed, -100);
}

TEST_F(CursesKeyboard, MotionKeysCopyTheSpeedOfTheirMoment) {
  press('+');
  press('+');
  EXPECT_EQ(press(keyUp), (Snapshot{.left = 10, .right = 10, .speed = 10}));
  // The wheels hold a copy, so the plus raises the speed to 15 and leaves them at 10 until the
  // next motion key.
  EXPECT_EQ(press('+'), (Snapshot{.left = 10, .right = 10, .speed = 15}));
  EXPECT_EQ(press(keyUp), (Snapshot{.left = 15, .right = 15, .speed = 15}));
}

TEST_F(CursesKeyboard, DigitsBeyondThreeNeverChangeTheRobot) {
  for (int code = '4'; code <= '9'; ++code) EXPECT_EQ(press(code).robot, 0u);
}

TEST_F(CursesKeyboard, HStopsTheRobotThenOpensHelpUntilTheNextHAndDropsOtherKeys) {
  restore(moving);
  // No key is marked, so each waits for a read of its own: the first h opens help, and q, a
  // timed-out read and x each cost one pass before the second h closes it, four passes in all.
  scriptedKeys() = {'h', 'q', err, 'x', 'h'};
  StdoutCapture capture;
  handleKeyboardInput();
  const std::string text = capture.finish();
  EXPECT_EQ(snapshot(), with(moving, 0, 0)) << "q read during help is dropped; the wheels stop";
  const std::string pass = placedOnCurses(helpScreen());
  EXPECT_EQ(text, pass + pass + pass + pass)
      << "the help text is written once per pass of the wait, each from the top";
  // The empty lines of the help screen are cleared too.
  const std::string start =
      "{home}{el}************\n\r{el}*** HELP ***\n\r{el}************\n\r{el}\n\r{el}CURRENT";
  EXPECT_EQ(pass.substr(0, start.size()), start);
  // The order matters: robot 2, at address 33, is stopped before the screen is cleared, as help
  // can stay open for any length of time. After that each pass refreshes the screen before it
  // reads a key.
  const std::vector<std::string> expected = {
      "wgetch=104", "setSpeeds(33,0,0)", "wclear",     "wrefresh", "wgetch=113", "wrefresh",
      "wgetch=-1",  "wrefresh",          "wgetch=120", "wrefresh", "wgetch=104", "wrefresh"};
  EXPECT_EQ(callLog(), expected);
}

TEST_F(CursesKeyboard, HKeyPressedIsTrueForLowerCaseHOnly) {
  const struct {
    int code;
    uint8_t pressed;
  } cases[] = {{'h', 1}, {'H', 0}, {err, 0}, {'q', 0}, {104 + 256, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    scriptedKeys() = {c.code};
    EXPECT_EQ(HKeyPressed(), c.pressed);
    EXPECT_TRUE(scriptedKeys().empty()) << "the key is consumed";
  }
}

}  // namespace
}  // namespace demotest
