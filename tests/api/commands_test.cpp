// Setters, per robot and for all robots, as the command slot on the wire
// shows them.
#include <functional>
#include <string>

#include "api-fixture.h"
#include "calibration-counters.h"
#include "robot-table.h"

namespace apitest {
namespace {

using quibo::test::calibrateOdomSent;
using quibo::test::calibrationSent;

// Pairs the single-robot and the array setter of one colour with the slot byte both write.
// setForAll takes a non-const pointer because the array form writes limited values back into the
// caller's array.
struct LedSetter {
  const char *name;
  void (*set)(int, unsigned char);
  void (*setForAll)(unsigned char *);
  int offset;
};

// The rows run red, green, blue while the slot runs red, blue, green, so a loop must take the byte
// from offset and not from the row's position.
const LedSetter kLedSetters[] = {
    {"red", setRed, setRedForAll, kRed},
    {"green", setGreen, setGreenForAll, kGreen},
    {"blue", setBlue, setBlueForAll, kBlue},
};

// Values lie on both sides of the limit: 100 passes unchanged, while 101 and 255, the largest an
// unsigned char holds, become 100.
TEST_F(Api, LedLevelsAboveHundredAreStoredAsHundred) {
  constexpr int kAddr = 0x0110;
  const unsigned char noFlags[2] = {0, 0};
  const std::pair<int, int> cases[] = {{0, 0}, {100, 100}, {101, 100}, {255, 100}};
  for (const LedSetter &s : kLedSetters) {
    for (auto [value, stored] : cases) {
      useRobots({kAddr});
      // 55 is neither 0 nor 100, so a setter that also wrote a neighbouring colour would show in
      // the slot.
      setCompletePacket(kAddr, 55, 55, 55, noFlags, 0, 0, 0);
      s.set(kAddr, static_cast<unsigned char>(value));
      const Packet p = exchange();
      EXPECT_EQ(slotByte(p, 0, s.offset), stored) << s.name << " " << value;
      for (const LedSetter &other : kLedSetters) {
        if (other.offset != s.offset) {
          EXPECT_EQ(slotByte(p, 0, other.offset), 55) << s.name;
        }
      }
    }
  }
}

TEST_F(Api, LedArrayFormsLimitTheCallersArrayInPlace) {
  for (const LedSetter &s : kLedSetters) {
    useRobots({0x0120, 0x0121});
    std::array<unsigned char, 2> values = {150, 20};  // exactly one element per robot
    s.setForAll(values.data());
    // The caller's own 150 has become 100: code that reuses the buffer after the call reads the
    // limited value, not the one it stored.
    EXPECT_EQ(values, (std::array<unsigned char, 2>{100, 20})) << s.name;
    const Packet p = exchange();
    EXPECT_EQ(slotByte(p, 0, s.offset), 100) << s.name;
    EXPECT_EQ(slotByte(p, 1, s.offset), 20) << s.name;
  }
}

TEST_F(Api, SpeedsGoOutRightWheelFirst) {
  constexpr int kAddr = 0x0130;
  // The top bit of a speed byte is set for zero and forward, the lower seven hold the magnitude:
  // 30 goes out as 0x80 + 0x1E = 0x9E, and -1 as 0x01. The magnitude 128 does not fit seven bits,
  // so -128 goes out as 0x00.
  const std::pair<int, int> cases[] = {
      {-128, 0x00}, {-1, 0x01}, {0, 0x80}, {30, 0x9E}, {127, 0xFF}};
  for (auto [v, byte] : cases) {
    useRobots({kAddr});
    setLeftSpeed(kAddr, static_cast<signed char>(v));
    // The other wheel runs at 1, which is 0x81 on the wire. No case yields that byte, so wheels
    // swapped in the slot cannot pass.
    setRightSpeed(kAddr, 1);
    Packet p = exchange();
    EXPECT_EQ(slotByte(p, 0, kLeftSpeed), byte) << "left " << v;
    EXPECT_EQ(slotByte(p, 0, kRightSpeed), 0x81);
    setRightSpeed(kAddr, static_cast<signed char>(v));
    setLeftSpeed(kAddr, 1);
    p = exchange();
    EXPECT_EQ(slotByte(p, 0, kRightSpeed), byte) << "right " << v;
    EXPECT_EQ(slotByte(p, 0, kLeftSpeed), 0x81);
  }

  // In the array forms element k belongs to robot index k: slot 0 gets -128 and 30, slot 1 gets
  // 127 and -30.
  useRobots({0x0131, 0x0132});
  const std::array<signed char, 2> left = {-128, 127};
  const std::array<signed char, 2> right = {30, -30};
  setLeftSpeedForAll(left.data());
  setRightSpeedForAll(right.data());
  const Packet p = exchange();
  EXPECT_EQ(slotByte(p, 0, kLeftSpeed), 0x00);
  EXPECT_EQ(slotByte(p, 1, kLeftSpeed), 0xFF);
  EXPECT_EQ(slotByte(p, 0, kRightSpeed), 0x9E);
  EXPECT_EQ(slotByte(p, 1, kRightSpeed), 0x1E);
}

TEST_F(Api, ArrayFormsWithNoRobotInUseTouchNothing) {
  constexpr int kAddr = 0x0138;
  useRobots({kAddr});
  const unsigned char flags[2] = {0x02, 0x00};
  // Distinct non-zero fields, so that clearing or swapping any of them in the stored entry would
  // show in the final comparison.
  setCompletePacket(kAddr, 7, 8, 9, flags, 10, 11, 12);
  const Packet before = exchange();

  setRobotAddresses(nullptr, 0);
  // With no robot in use, no array is read or written: null pointers show it.
  setLeftSpeedForAll(nullptr);
  setRightSpeedForAll(nullptr);
  setRedForAll(nullptr);
  setGreenForAll(nullptr);
  setBlueForAll(nullptr);
  calibrateSensorsForAll();
  setCompletePacketForAll(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  getAllProximityFromAll(nullptr);
  getAllProximityAmbientFromAll(nullptr);
  getAllGroundFromAll(nullptr);
  getAllGroundAmbientFromAll(nullptr);

  const int one[1] = {kAddr};
  // The address is put back with setRobotAddresses directly, because useRobots would zero the very
  // command that has to be found unchanged.
  setRobotAddresses(one, 1);
  EXPECT_EQ(commandSlot(exchange(), 0), commandSlot(before, 0));
}

TEST_F(Api, SleepReplacesTheFirstFlagsByteAndWakingClearsOnlyTheSleepBit) {
  constexpr int kAddr = 0x0140;
  useRobots({kAddr});
  const unsigned char flags[2] = {0x00, 0x80};
  setCompletePacket(kAddr, 10, 20, 30, flags, 40, -40, 0x5A);
  turnOnAllIRs(kAddr);
  enableObstacleAvoidance(kAddr);
  // 0x01 and 0x02 for the IRs plus 0x40 for obstacle avoidance.
  ASSERT_EQ(getFlagTX(kAddr, 0), 0x43);

  enableSleep(kAddr);
  // The sleep bit takes the place of 0x43 instead of joining it, so those settings are lost and
  // have to be made again after waking.
  EXPECT_EQ(getFlagTX(kAddr, 0), 0x08);
  EXPECT_EQ(getFlagTX(kAddr, 1), 0x80) << "kept in the table, only not sent";
  // Asleep, the slot carries only the sleep flag and, in its last two bytes, the address 0x0140,
  // high byte first.
  EXPECT_EQ(commandSlot(exchange(), 0),
            (CommandSlot{0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x40}));

  disableSleep(kAddr);
  EXPECT_EQ(getFlagTX(kAddr, 0), 0x00);
  EXPECT_EQ(commandSlot(exchange(), 0),
            (CommandSlot{10, 30, 20, 0x00, 0x28, 0xA8, 0x5A, 0x80, 0, 0, 0, 0, 0, 0x01, 0x40}));
}

// Clearing the flags also removes bit 0x08 from the table, yet the slot still goes out without
// LEDs and speeds. The sleep state is therefore held apart from the flag byte, and disableSleep is
// the call that ends it.
TEST_F(Api, ResetFlagTXKeepsASleepingRobotAsleep) {
  constexpr int kAddr = 0x0148;
  useRobots({kAddr});
  const unsigned char flags[2] = {0, 0};
  setCompletePacket(kAddr, 10, 20, 30, flags, 40, -40, 0x5A);
  enableSleep(kAddr);
  turnOnFrontIRs(kAddr);
  startOdometryCalibration(kAddr);
  exchange();
  // Read after an exchange and compared only with itself later, so the test does not depend on
  // what the count is.
  const uint8_t odometryPackets = calibrateOdomSent(0);

  resetFlagTX(kAddr);
  EXPECT_EQ(getFlagTX(kAddr, 0), 0);
  EXPECT_EQ(getFlagTX(kAddr, 1), 0);
  EXPECT_EQ(calibrateOdomSent(0), odometryPackets) << "the counters are kept";
  EXPECT_EQ(commandSlot(exchange(), 0),
            (CommandSlot{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x48}));
}

// One call with its printable name and the byte the slot must hold afterwards.
struct Step {
  std::string call;
  std::function<void()> run;
  int expected;
};

// Each step acts on the state the previous steps left.
void runSteps(const std::vector<Step> &steps, int offset) {
  // An exchange follows each step, so a wrong byte is reported against the call that caused it.
  // Only slot 0 is read, so the steps must address the robot at index 0.
  for (const Step &s : steps) {
    s.run();
    EXPECT_EQ(slotByte(exchange(), 0, offset), s.expected) << "after " << s.call;
  }
}

TEST_F(Api, SmallLedBits) {
  constexpr int a = 0x0150;
  useRobots({a});
  // Builds the step's name from the arguments; the expected byte stays 0 until add fills it in.
  auto led = [](int n, int state) {
    return Step{"setSmallLed(" + std::to_string(n) + ", " + std::to_string(state) + ")",
                [=] { setSmallLed(a, n, state); }, 0};
  };
  std::vector<Step> steps;
  auto add = [&](Step s, int expected) {
    s.expected = expected;
    steps.push_back(s);
  };
  // Led n is bit n, so led 3 gives 1 << 3 = 0x08.
  add(led(3, 1), 0x08);
  add(led(3, 0), 0x00);
  // A state other than 0 lights the led: 5 works as 1 does, and so does -1 further down.
  add(led(3, 5), 0x08);
  // Out of range, on bits that a wrapped led number would reach.
  add(led(8, 1), 0x08);
  add(led(-1, 1), 0x08);
  add(led(31, 1), 0x08);
  add(led(0, 1), 0x09);
  add(led(7, -1), 0x89);
  // With the eight bits set, the out-of-range calls that follow would show a wrongly cleared bit,
  // as the earlier ones would show a wrongly set one.
  add({"turnOnSmallLeds", [] { turnOnSmallLeds(a); }, 0}, 0xFF);
  add(led(8, 0), 0xFF);
  add(led(-1, 0), 0xFF);
  add(led(32, 0), 0xFF);
  add(led(7, 0), 0x7F);
  add({"turnOffSmallLeds", [] { turnOffSmallLeds(a); }, 0}, 0x00);
  runSteps(steps, kSmallLeds);
}

TEST_F(Api, FlagSettersChangeTheirBitsAlone) {
  constexpr int a = 0x0158;
  useRobots({a, 0x0159});
  // The order matters, since each expected byte builds on the one before. turnOnBackIR meets a bit
  // already set and leaves 0x01, so it sets and does not toggle; turnOffAllIRs takes 0xC6 to 0xC4,
  // keeping the TV remote and avoidance bits.
  const std::vector<Step> steps = {
      {"turnOnAllIRs", [] { turnOnAllIRs(a); }, 0x03},
      {"turnOffFrontIRs", [] { turnOffFrontIRs(a); }, 0x01},
      {"turnOnBackIR", [] { turnOnBackIR(a); }, 0x01},
      {"turnOnFrontIRs", [] { turnOnFrontIRs(a); }, 0x03},
      {"turnOffBackIR", [] { turnOffBackIR(a); }, 0x02},
      {"enableTVRemote", [] { enableTVRemote(a); }, 0x06},
      {"enableObstacleAvoidance", [] { enableObstacleAvoidance(a); }, 0x46},
      {"enableCliffAvoidance", [] { enableCliffAvoidance(a); }, 0xC6},
      {"turnOffAllIRs", [] { turnOffAllIRs(a); }, 0xC4},
      {"disableTVRemote", [] { disableTVRemote(a); }, 0xC0},
      {"disableObstacleAvoidance", [] { disableObstacleAvoidance(a); }, 0x80},
      {"disableCliffAvoidance", [] { disableCliffAvoidance(a); }, 0x00},
  };
  for (const Step &s : steps) {
    s.run();
    const Packet p = exchange();
    EXPECT_EQ(slotByte(p, 0, kFirstFlags), s.expected) << "after " << s.call;
    EXPECT_EQ(getFlagTX(a, 0), s.expected) << "after " << s.call;
    EXPECT_EQ(slotByte(p, 0, kSecondFlags), 0) << "after " << s.call;
    EXPECT_EQ(slotByte(p, 1, kFirstFlags), 0) << "other robot, after " << s.call;
  }
}

TEST_F(Api, CalibrationRequestsGoOutInThreePacketsAndKeepOtherBits) {
  constexpr int kAddr = 0x0160;
  useRobots({kAddr});
  calibrateSensors(kAddr);
  turnOnFrontIRs(kAddr);
  // Request bit 0x10 joined by the front IRs' 0x02; a request by itself counts no packet as sent.
  EXPECT_EQ(getFlagTX(kAddr, 0), 0x12);
  EXPECT_EQ(calibrationSent(0), 0);
  // Packets 1 to 3 carry 0x12. The fourth carries 0x02: the request bit drops out by itself and
  // the IR setting stays.
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(slotByte(exchange(), 0, kFirstFlags), n <= 3 ? 0x12 : 0x02) << "packet " << n;
  }

  startOdometryCalibration(kAddr);
  EXPECT_EQ(getFlagTX(kAddr, 1), 0x01);
  EXPECT_EQ(calibrateOdomSent(0), 0);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(slotByte(exchange(), 0, kSecondFlags), n <= 3 ? 0x01 : 0x00) << "packet " << n;
  }
}

TEST_F(Api, CalibrateSensorsForAllMarksTheRobotsInUse) {
  useRobots({0x0170, 0x0171, 0x0172, 0x0173});
  useRobots({0x0170, 0x0171, 0x0172});  // the fourth slot is still sent, but not in use
  // Only indices below the count of robots in use are marked, here 0 to 2.
  calibrateSensorsForAll();
  const Packet p = exchange();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(slotByte(p, k, kFirstFlags), 0x10) << "robot " << k;
  EXPECT_EQ(slotByte(p, 3, kFirstFlags) & 0x10, 0);
}

TEST_F(Api, SettersIgnoreAnAddressBeyondTheRobotsInUse) {
  constexpr int kBeyond = 0x0182;
  useRobots({0x0180, 0x0181, kBeyond});
  const unsigned char flags[2] = {0x43, 0x00};
  // 0x43 and 0x0F set bits that the switching-off setters in the list would clear, so those have
  // something to change as well.
  setCompletePacket(kBeyond, 10, 20, 30, flags, 5, 6, 0x0F);
  useRobots({0x0180, 0x0181});  // kBeyond stays stored at index 2
  const Packet before = exchange();

  const std::vector<std::function<void(int)>> setters = {
      [](int a) { setLeftSpeed(a, 50); },
      [](int a) { setRightSpeed(a, 50); },
      [](int a) { setRed(a, 50); },
      [](int a) { setGreen(a, 50); },
      [](int a) { setBlue(a, 50); },
      [](int a) { setSmallLed(a, 7, 1); },
      turnOnSmallLeds,
      turnOffSmallLeds,
      turnOffFrontIRs,
      turnOffBackIR,
      enableTVRemote,
      enableSleep,
      disableObstacleAvoidance,
      enableCliffAvoidance,
      calibrateSensors,
      startOdometryCalibration,
      resetFlagTX,
      [](int a) {
        const unsigned char f[2] = {0, 0};
        setCompletePacket(a, 1, 2, 3, f, 4, 5, 6);
      },
  };
  // Two kinds of unusable address: one still stored past the count, and one the table never held.
  for (const auto &set : setters) {
    set(kBeyond);
    set(0x01FF);  // never stored anywhere
  }
  // Comparing the whole packet also catches a setter that falls back to a robot in use, such as
  // index 0, when the address is not found.
  EXPECT_EQ(exchange(), before);
}

}  // namespace
}  // namespace apitest
