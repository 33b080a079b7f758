// The key map of the Windows console build: the keys are sampled on a clock,
// in a fixed order, and a sample without a mapped key down stops the wheels.
#include <gtest/gtest.h>

#include <algorithm>

#include "call-log.h"
#include "demo-state-snapshot.h"
#include "demo-state.h"
#include "expected-screens.h"
#include "input.h"
#include "key-map-cases.h"
#include "library-calls.h"
#include "stdout-capture.h"
#include "windows-io.h"
#include "windows-stand-in.h"

namespace demotest {
namespace {

using namespace quibodemo;

// The order in which the keys are tested, as virtual keys.
const std::vector<int> sampleOrder = {0x25, 0x27, 0x28, 0x26, 0x6B, 0x6D, 0x20, 'A', 'S', 'R', 'E',
                                      'G',  'F',  'B',  'V',  'K',  'H',  'Q',  '0', '1', '2', '3'};

// Searching backwards from position 0 can match only at the start of an entry, so this keeps the
// calls that begin with GetKeyState, in the order they were made.
std::vector<std::string> keyStateReads() {
  std::vector<std::string> reads;
  for (const std::string &call : callLog())
    if (call.rfind("GetKeyState", 0) == 0) reads.push_back(call);
  return reads;
}

// The keys appear in decimal, as in the call log: 0x25 becomes "GetKeyState(37)" and 'H' becomes
// "GetKeyState(72)".
std::vector<std::string> readsOf(const std::vector<int> &keys) {
  std::vector<std::string> reads;
  for (int key : keys) reads.push_back("GetKeyState(" + std::to_string(key) + ")");
  return reads;
}

class WindowsKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDemoState();
    callLog().clear();
    keysDown().clear();
    beforeKeyRead() = nullptr;
    consoleClockMs() = 1000;
    consoleSleptMs() = 0;
  }

  // One pass's key sample with these keys down.
  Snapshot sampleWith(std::set<int> down) {
    keysDown() = std::move(down);
    handleKeyboardInput();
    return snapshot();
  }
};

TEST_F(WindowsKeyboard, EachMappedKeyHasItsEffectAtTheFirstSample) {
  for (const KeyCase &c : sharedKeyCases()) {
    SCOPED_TRACE(c.name);
    SetUp();
    restore(c.before);
    EXPECT_EQ(sampleWith({c.virtualKey}), c.after);
    EXPECT_EQ(libraryCalls(), c.calls);
    EXPECT_EQ(consoleSleptMs(), 0u) << "the first sample is taken at once";
  }
}

TEST_F(WindowsKeyboard, WithNoKeyDownAllKeysAreTestedInOrderAndTheWheelsStop) {
  restore(moving);
  EXPECT_EQ(sampleWith({}), with(moving, 0, 0));
  EXPECT_EQ(keyStateReads(), readsOf(sampleOrder));
}

TEST_F(WindowsKeyboard, KeysOutsideTheMapCountAsNoKey) {
  // Main-row + and -, X, digit 4, numeric keypad 4, Enter, Shift.
  const int outside[] = {0xBB, 0xBD, 'X', '4', 0x64, 0x0D, 0x10};
  for (int key : outside) {
    SCOPED_TRACE(key);
    SetUp();
    restore(moving);
    EXPECT_EQ(sampleWith({key}), with(moving, 0, 0));
  }
}

TEST_F(WindowsKeyboard, TheFirstDownKeyInTheOrderWins) {
  const struct {
    const char *name;
    std::set<int> down;
    Snapshot after;
    size_t reads;
  } cases[] = {
      {"left before up", {0x25, 0x26}, with(moving, 0, 30), 1},
      {"right before down", {0x27, 0x28}, with(moving, 30, 0), 2},
      {"down before up", {0x26, 0x28}, with(moving, -30, -30), 3},
      {"up before keypad +", {0x26, 0x6B}, with(moving, 30, 30), 4},
      {"keypad + before space", {0x6B, 0x20}, withSpeed(moving, 35), 5},
      {"A before S", {'A', 'S'}, with(moving, -30, 30), 8},
      {"Q before digit 1",
       {'Q', '1'},
       {.left = 7,
        .right = -7,
        .speed = 30,
        .red = 50,
        .green = 50,
        .blue = 50,
        .robot = 2,
        .exit = 1},
       18},
      {"digit 1 before digit 3", {'1', '3'}, {.speed = 30, .robot = 1}, 20},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    restore(moving);
    EXPECT_EQ(sampleWith(c.down), c.after);
    EXPECT_EQ(keyStateReads(),
              readsOf({sampleOrder.begin(), sampleOrder.begin() + static_cast<long>(c.reads)}))
        << "the test stops at the first key down";
  }
}

TEST_F(WindowsKeyboard, ThePassesTakeASampleEachAtMost40MsApartAndAFastOneWaitsForIt) {
  // How long the rest of each pass takes (the screen, the library), and how
  // long the next call then waits for its sample: a pass of any speed gets
  // its sample 40 ms after the last one, or at once when it took longer.
  const struct {
    unsigned long long passMs, waitMs;
  } passes[] = {{0, 40}, {0, 40}, {10, 30}, {39, 1}, {40, 0}, {41, 0}, {600, 0}, {5, 35}};
  keysDown() = {0x6B};
  handleKeyboardInput();
  EXPECT_EQ(current_speed, 5);
  int samples = 1;
  for (const auto &p : passes) {
    SCOPED_TRACE(p.passMs);
    consoleClockMs() += p.passMs;
    const unsigned long long before = consoleClockMs(), slept = consoleSleptMs();
    handleKeyboardInput();
    ++samples;
    EXPECT_EQ(consoleSleptMs() - slept, p.waitMs);
    EXPECT_EQ(consoleClockMs() - before, p.waitMs);
    EXPECT_EQ(current_speed, std::min(5 * samples, 100)) << "a held key repeats at every sample";
  }
  EXPECT_EQ(keyStateReads().size(), 5u * static_cast<size_t>(samples))
      << "left, right, down, up, keypad + per sample";
}

TEST_F(WindowsKeyboard, AMotionKeyReleasedStopsTheWheelsAtTheNextSample) {
  restore({.speed = 30});
  EXPECT_EQ(sampleWith({0x26}), (Snapshot{.left = 30, .right = 30, .speed = 30}));
  const unsigned long long released = consoleClockMs();
  EXPECT_EQ(sampleWith({}), (Snapshot{.speed = 30}));
  EXPECT_LE(consoleClockMs() - released, 40u);
}

TEST_F(WindowsKeyboard, HKeyPressedReadsTheHighBitOfH) {
  EXPECT_EQ(HKeyPressed(), 0) << "a key that is up but toggled is not down";
  keysDown() = {'H'};
  EXPECT_EQ(HKeyPressed(), 1);
  keysDown() = {'Q', 0x26};
  EXPECT_EQ(HKeyPressed(), 0);
  // Each HKeyPressed call reads H once and no other key, even while Q and the up key are held.
  EXPECT_EQ(keyStateReads(), readsOf({'H', 'H', 'H'}));
}

TEST_F(WindowsKeyboard, HelpStopsTheRobotAndHeldDownClosesAfterOnePass) {
  restore(moving);
  StdoutCapture capture;
  sampleWith({'H'});
  EXPECT_EQ(capture.finish(), helpScreen());
  EXPECT_EQ(snapshot(), with(moving, 0, 0));
  std::vector<std::string> expected = readsOf({sampleOrder.begin(), sampleOrder.begin() + 17});
  for (const char *call :
       {"setSpeeds(33,0,0)", "system(cls)", "curPos(0,0)", "GetKeyState(72)", "system(cls)"})
    expected.push_back(call);
  EXPECT_EQ(callLog(), expected);
}

TEST_F(WindowsKeyboard, HelpStaysOpenUntilHIsDownAgain) {
  int readsOfH = 0;
  beforeKeyRead() = [&readsOfH](int key) {
    if (key != 'H') return;
    ++readsOfH;
    // Down at the sample, released during the help screen, pressed at its third pass.
    if (readsOfH == 2) keysDown().erase('H');
    if (readsOfH == 4) keysDown().insert('H');
  };
  StdoutCapture capture;
  sampleWith({'H'});
  EXPECT_EQ(capture.finish(), helpScreen() + helpScreen() + helpScreen());
  EXPECT_EQ(readsOfH, 4);
  EXPECT_EQ(consoleSleptMs(), 3u * 40u) << "each pass of the help screen waits for its sample";
}

}  // namespace
}  // namespace demotest
