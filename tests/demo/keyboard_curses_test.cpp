// The key map of the curses build: one key event per call, ERR stops the
// wheels, any other code outside the map changes nothing.
#include <gtest/gtest.h>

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

class CursesKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDemoState();
    callLog().clear();
    scriptedKeys().clear();
  }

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

TEST_F(CursesKeyboard, KeysOutsideTheMapChangeNothingNotEvenTheWheels) {
  const int outside[] = {'x', 'A', 'Q', 'H', 'K', 'R', '4', '9', '=', '\n', 27, 0, 262, 410};
  for (int code : outside) {
    SCOPED_TRACE(code);
    SetUp();
    restore(moving);
    EXPECT_EQ(press(code), moving);
    EXPECT_TRUE(libraryCalls().empty());
  }
}

TEST_F(CursesKeyboard, ATimedOutReadStopsTheWheelsOnly) {
  restore(moving);
  EXPECT_EQ(press(err), with(moving, 0, 0));
}

TEST_F(CursesKeyboard, TwentyPlusesGiveOneHundredAndStayThere) {
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(press('+').speed, 5 * i);
  EXPECT_EQ(press('+').speed, 100);
  for (int i = 0; i < 41; ++i) press('-');
  EXPECT_EQ(snapshot().speed, -100);
}

TEST_F(CursesKeyboard, MotionKeysCopyTheSpeedOfTheirMoment) {
  press('+');
  press('+');
  EXPECT_EQ(press(keyUp), (Snapshot{.left = 10, .right = 10, .speed = 10}));
  EXPECT_EQ(press('+'), (Snapshot{.left = 10, .right = 10, .speed = 15}));
  EXPECT_EQ(press(keyUp), (Snapshot{.left = 15, .right = 15, .speed = 15}));
}

TEST_F(CursesKeyboard, DigitsBeyondThreeNeverChangeTheRobot) {
  for (int code = '4'; code <= '9'; ++code) EXPECT_EQ(press(code).robot, 0u);
}

TEST_F(CursesKeyboard, HStopsTheRobotThenOpensHelpUntilTheNextHAndDropsOtherKeys) {
  restore(moving);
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
  const std::vector<std::string> expected = {
      "wgetch=104", "setLeftSpeed(33,0)", "setRightSpeed(33,0)",
      "wclear",     "wrefresh",           "wgetch=113",
      "wrefresh",   "wgetch=-1",          "wrefresh",
      "wgetch=120", "wrefresh",           "wgetch=104",
      "wrefresh"};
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
