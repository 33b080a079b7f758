// The replay's one line names the first field in which a command differs
// from the recorded one, as the robot would read it.
#include "command-difference.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "packet-bytes.h"

using namespace simtest;

namespace {

const SlotCommand kRobot{.address = 3001, .left = 60, .right = 60, .red = 10, .smallLeds = 0x01};
const SlotCommand kOther{.address = 3002, .left = -20, .right = 20, .green = 100};

struct Difference {
  const char *name;
  std::function<void(Packet &)> change;  // of a packet of kRobot, kOther, two unused slots
  int slot;
  const char *field;
  long recorded, now;
};

void PrintTo(const Difference &d, std::ostream *os) { *os << d.name; }

class FirstDifference : public testing::TestWithParam<Difference> {};

TEST_P(FirstDifference, NamesItsSlotFieldAndBothValues) {
  const Packet recorded = commandPacket({kRobot, kOther, {}, {}});
  Packet now = recorded;
  GetParam().change(now);
  const auto d = sim::firstDifference(recorded, now);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->slot, GetParam().slot);
  EXPECT_EQ(d->field, GetParam().field);
  EXPECT_EQ(d->recorded, GetParam().recorded);
  EXPECT_EQ(d->now, GetParam().now);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstDifference,
    testing::Values(
        Difference{"LeadByte", [](Packet &p) { p[0] = 0; }, -1, "lead byte", 0x27, 0},
        Difference{"Address", [](Packet &p) { p[1 + 13] = 0; }, 0, "address", 3001, 3001 & 0xFF},
        Difference{"LeftSpeed", [](Packet &p) { p[1 + 5] = speedByte(0); }, 0, "left speed", 60, 0},
        Difference{"RightSpeedOfTheSecondSlot", [](Packet &p) { p[16 + 4] = speedByte(-20); }, 1,
                   "right speed", 20, -20},
        Difference{"SmallLeds", [](Packet &p) { p[1 + 6] = 0x81; }, 0, "small LEDs", 1, 0x81},
        Difference{"SecondFlags", [](Packet &p) { p[16 + 7] = 0x01; }, 1, "second flags", 0, 1},
        // The earlier slot first, whatever else differs after it.
        Difference{"TheFirstOfTwo",
                   [](Packet &p) {
                     p[16 + 2] = 0;
                     p[1 + 0] = 99;
                   },
                   0, "red", 10, 99},
        // The same speed to the robot, yet other bytes: -128 and 0.
        Difference{"MinusOneHundredTwentyEightForZero", [](Packet &p) { p[31 + 5] = 0x00; }, 2,
                   "byte 5", 0x80, 0x00},
        Difference{"AReservedByte", [](Packet &p) { p[31 + 9] = 7; }, 2, "byte 9", 0, 7},
        Difference{"ATrailingByte", [](Packet &p) { p[62] = 1; }, -1, "byte 62", 0, 1}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(FirstDifference, NoneBetweenTheSamePackets) {
  const Packet p = commandPacket({kRobot, kOther, {}, {}});
  EXPECT_FALSE(sim::firstDifference(p, p).has_value());
}

}  // namespace
