// Getters, fed by hand-written reply slots: the values each one returns, the
// blocks it writes, and what it answers for an address not in use.
#include <climits>
#include <string>

#include "api-fixture.h"

namespace apitest {
namespace {

// Distinct values for every sensor field of robot i, some of them negative.
int prox(int i, int j) { return 100 + 10 * i + j; }
int proxAmbient(int i, int j) { return -(200 + 10 * i + j); }
// The four sensor kinds use separate ranges, and with j below 10 no two robots share a value, so a
// mixed-up index or field cannot pass: ground(2, 3) is 323.
int ground(int i, int j) { return 300 + 10 * i + j; }
int groundAmbient(int i, int j) { return 400 + 10 * i + j; }

// Fills every sensor field of robots 0 to 3 through one report of each type.
void feedSensors() {
  std::array<ReplySlot, 4> proximity, grounds, ambient, ambientGround, odometry;
  for (int i = 0; i < 4; ++i) {
    const size_t k = static_cast<size_t>(i);
    // Type 3 has room for seven sensors, so sensor 4 is left out here and travels first in the
    // type 4 report; the ambient types 5 and 6 split the same way. The last byte is what getFlagRX
    // returns.
    proximity[k] = report(
        3, {prox(i, 0), prox(i, 1), prox(i, 2), prox(i, 3), prox(i, 5), prox(i, 6), prox(i, 7)},
        static_cast<uint8_t>(0x80 + i));
    // After the ground values come accX and accY, and the last byte is the TV remote command.
    grounds[k] = report(
        4, {prox(i, 4), ground(i, 0), ground(i, 1), ground(i, 2), ground(i, 3), -500 - i, 600 + i},
        static_cast<uint8_t>(200 + i));
    // The last byte is the selector, 250 to 253, which must come back unsigned.
    ambient[k] = report(5,
                        {proxAmbient(i, 0), proxAmbient(i, 1), proxAmbient(i, 2), proxAmbient(i, 3),
                         proxAmbient(i, 5), proxAmbient(i, 6), proxAmbient(i, 7)},
                        static_cast<uint8_t>(250 + i));
    // accZ and the battery reading fill the last two fields.
    ambientGround[k] = report(6, {proxAmbient(i, 4), groundAmbient(i, 0), groundAmbient(i, 1),
                                  groundAmbient(i, 2), groundAmbient(i, 3), -700 - i, 800 + i});
    // The step counts exceed 16 bits, so they come back right only if all four bytes are used. The
    // raw orientation is in tenths: 905 reads as 90 and 915 as 91, with the fraction dropped.
    odometry[k] = odometryReport(-100000 - i, 100000 + i, 905 + 10 * i, -30 - i, 40 + i);
  }
  // Five exchanges are needed, one per report type. Each report replaces only its own fields, so
  // the values of the earlier ones are still there when the last has arrived.
  for (const auto &slots : {proximity, grounds, ambient, ambientGround, odometry}) {
    exchangeWith(slots);
  }
}

struct ScalarGetter {
  const char *name;
  int (*get)(int);
  int (*expected)(int i);
};

// The expected values must follow the formulas in feedSensors; a change there needs the same
// change here.
const ScalarGetter kScalarGetters[] = {
    {"getAccX", getAccX, [](int i) { return -500 - i; }},
    {"getAccY", getAccY, [](int i) { return 600 + i; }},
    {"getAccZ", getAccZ, [](int i) { return -700 - i; }},
    {"getSelector", getSelector, [](int i) { return 250 + i; }},
    {"getTVRemoteCommand", getTVRemoteCommand, [](int i) { return 200 + i; }},
    {"getOdomTheta", getOdomTheta, [](int i) { return 90 + i; }},
    {"getOdomXpos", getOdomXpos, [](int i) { return -30 - i; }},
    {"getOdomYpos", getOdomYpos, [](int i) { return 40 + i; }},
    {"getLeftMotSteps", getLeftMotSteps, [](int i) { return -100000 - i; }},
    {"getRightMotSteps", getRightMotSteps, [](int i) { return 100000 + i; }},
    {"getFlagRX", getFlagRX, [](int i) { return 0x80 + i; }},
};

// sensors is the count of valid sensor numbers, which run from 0 to sensors - 1.
struct SensorGetter {
  const char *name;
  int (*get)(int, int);
  int sensors;
  int (*expected)(int i, int j);
};

// The out-of-range test picks rows by position, so the order of these rows must stay as it is.
const SensorGetter kSensorGetters[] = {
    {"getProximity", getProximity, 8, prox},
    {"getProximityAmbient", getProximityAmbient, 8, proxAmbient},
    {"getGround", getGround, 4, ground},
    {"getGroundAmbient", getGroundAmbient, 4, groundAmbient},
};

// perRobot is the number of ints one call writes, and so the least the caller's array must hold.
struct RobotBlock {
  const char *name;
  void (*get)(int, int *);
  int perRobot;
  int (*expected)(int i, int j);
};

const RobotBlock kRobotBlocks[] = {
    {"getAllProximity", getAllProximity, 8, prox},
    {"getAllProximityAmbient", getAllProximityAmbient, 8, proxAmbient},
    {"getAllGround", getAllGround, 4, ground},
    {"getAllGroundAmbient", getAllGroundAmbient, 4, groundAmbient},
};

struct AllBlock {
  const char *name;
  void (*get)(int *);
  int perRobot;
  int (*expected)(int i, int j);
};

// The FromAll functions follow the count of robots in use and the four-robot ones do not; with
// four in use both must give the same layout.
const AllBlock kAllBlocks[] = {
    {"getAllProximityFromAll", getAllProximityFromAll, 8, prox},
    {"getAllProximityAmbientFromAll", getAllProximityAmbientFromAll, 8, proxAmbient},
    {"getAllGroundFromAll", getAllGroundFromAll, 4, ground},
    {"getAllGroundAmbientFromAll", getAllGroundAmbientFromAll, 4, groundAmbient},
    {"getAllProximity4", getAllProximity4, 8, prox},
    {"getAllProximityAmbient4", getAllProximityAmbient4, 8, proxAmbient},
    {"getAllGround4", getAllGround4, 4, ground},
    {"getAllGroundAmbient4", getAllGroundAmbient4, 4, groundAmbient},
};

// Far outside the values fed in, so an element that still holds it was not written.
constexpr int kUntouched = 0x7EADBEEF;

const std::vector<int> kFour = {0x0210, 0x0211, 0x0212, 0x0213};

TEST_F(Api, GettersReturnEachRobotsOwnValues) {
  useRobots(kFour);
  feedSensors();
  for (int i = 0; i < 4; ++i) {
    const int a = kFour[static_cast<size_t>(i)];
    for (const ScalarGetter &g : kScalarGetters) {
      EXPECT_EQ(g.get(a), g.expected(i)) << g.name << ", robot " << i;
    }
    for (const SensorGetter &g : kSensorGetters) {
      for (int j = 0; j < g.sensors; ++j) {
        EXPECT_EQ(g.get(a, j), g.expected(i, j)) << g.name << ", robot " << i << ", sensor " << j;
      }
    }
  }
}

TEST_F(Api, RobotBlocksWriteExactlyTheirValues) {
  useRobots(kFour);
  feedSensors();
  for (const RobotBlock &b : kRobotBlocks) {
    for (int i = 0; i < 4; ++i) {
      // One element more than the block, to show a write past its end.
      std::vector<int> dst(static_cast<size_t>(b.perRobot + 1), kUntouched);
      b.get(kFour[static_cast<size_t>(i)], dst.data());
      for (int j = 0; j < b.perRobot; ++j) {
        EXPECT_EQ(dst[static_cast<size_t>(j)], b.expected(i, j)) << b.name << ", robot " << i;
      }
      EXPECT_EQ(dst.back(), kUntouched) << b.name << " wrote past its block";
    }
  }
}

TEST_F(Api, AllRobotBlocksAreLaidOutRobotByRobot) {
  useRobots(kFour);
  feedSensors();
  for (const AllBlock &b : kAllBlocks) {
    std::vector<int> dst(static_cast<size_t>(4 * b.perRobot + 1), kUntouched);
    b.get(dst.data());
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < b.perRobot; ++j) {
        // Robot i starts at i * perRobot: with eight values per robot, sensor 3 of robot 2 is
        // element 19.
        EXPECT_EQ(dst[static_cast<size_t>(i * b.perRobot + j)], b.expected(i, j))
            << b.name << ", robot " << i << ", value " << j;
      }
    }
    EXPECT_EQ(dst.back(), kUntouched) << b.name << " wrote past the four robots";
  }
}

TEST_F(Api, AnAddressNotInUseIsAnsweredAsAbsent) {
  constexpr int kBeyond = 0x0212;
  useRobots(kFour);
  feedSensors();  // the entry that keeps kBeyond holds real values
  useRobots({0x0210, 0x0211});
  // The first address is still stored past the count, the second was never stored; both must get
  // the same answers.
  for (int a : {kBeyond, 0x02FF}) {
    SCOPED_TRACE(testing::Message() << "address " << a);
    EXPECT_EQ(getIdFromAddress(a), -1);
    // For the stored address the entry holds real readings, so -1 can come only from the check
    // against the robots in use.
    for (const ScalarGetter &g : kScalarGetters) EXPECT_EQ(g.get(a), -1) << g.name;
    for (const SensorGetter &g : kSensorGetters) EXPECT_EQ(g.get(a, 0), -1) << g.name;
    EXPECT_EQ(getBatteryAdc(a), -1);
    EXPECT_EQ(getBatteryPercent(a), -1);
    EXPECT_EQ(getVerticalAngle(a), -1);
    EXPECT_EQ(getFlagTX(a, 0), -1);
    EXPECT_EQ(getFlagTX(a, 1), -1);
    // The yes-or-no getters answer 0 for an absent robot, so a caller cannot tell it from a plain
    // no; messageIsSent answers -1 instead.
    EXPECT_EQ(robotIsCharging(a), 0);
    EXPECT_EQ(buttonIsPressed(a), 0);
    EXPECT_EQ(robotIsCharged(a), 0);
    EXPECT_EQ(messageIsSent(a), -1);
    EXPECT_EQ(getRFQuality(a), -1.0);
    for (const RobotBlock &b : kRobotBlocks) {
      // Eight elements hold the largest block, and an absent robot must leave them as they were.
      std::vector<int> dst(8, kUntouched);
      b.get(a, dst.data());
      EXPECT_EQ(dst, std::vector<int>(8, kUntouched)) << b.name;
    }
  }
}

TEST_F(Api, SensorNumbersOutOfRangeAnswerMinusOne) {
  useRobots(kFour);
  feedSensors();
  const int a = kFour[1];  // neighbours on both sides hold values
  // 8 and 4 are the first numbers past the last sensor, -1 the first before sensor 0, and the INT
  // limits would overflow careless index arithmetic.
  const std::pair<const SensorGetter *, int> cases[] = {
      {&kSensorGetters[0], 8},  {&kSensorGetters[0], -1},      {&kSensorGetters[0], INT_MAX},
      {&kSensorGetters[1], 8},  {&kSensorGetters[1], -1},      {&kSensorGetters[2], 4},
      {&kSensorGetters[2], -1}, {&kSensorGetters[2], INT_MIN}, {&kSensorGetters[3], 4},
      {&kSensorGetters[3], -1},
  };
  for (auto [g, sensor] : cases) EXPECT_EQ(g->get(a, sensor), -1) << g->name << " " << sensor;
  // Gives the flag byte a non-zero value; only 0 and 1 name a flag byte.
  enableTVRemote(a);
  for (int which : {2, -1, 1000}) EXPECT_EQ(getFlagTX(a, which), -1) << "getFlagTX " << which;
}

TEST_F(Api, StatusBits) {
  constexpr int kAddr = 0x0220;
  struct Case {
    uint8_t flagsRX;
    int charging, button, charged;
  };
  // Bit 0 is charging, bit 1 the button and bit 2 charged: 0x05 sets the first and the last. 0xF8
  // shows that the upper bits count for nothing, and the answers are 1, not the masked bit.
  const Case cases[] = {
      {0x05, 1, 0, 1}, {0x02, 0, 1, 0}, {0x00, 0, 0, 0}, {0xF8, 0, 0, 0}, {0xFF, 1, 1, 1},
  };
  useRobots({kAddr});
  for (const Case &c : cases) {
    exchangeWith(0, report(3, {}, c.flagsRX));
    EXPECT_EQ(robotIsCharging(kAddr), c.charging) << int(c.flagsRX);
    EXPECT_EQ(buttonIsPressed(kAddr), c.button) << int(c.flagsRX);
    EXPECT_EQ(robotIsCharged(kAddr), c.charged) << int(c.flagsRX);
    EXPECT_EQ(getFlagRX(kAddr), c.flagsRX);
  }
}

TEST_F(Api, BatteryLevels) {
  constexpr int kAddr = 0x0230;
  // The scale runs from 780 to 934, a span of 154, with the fraction dropped: 857 gives 7700 / 154
  // = 50 and 933 gives 99. Readings outside it are held to 0 and 100.
  const std::pair<int, int> cases[] = {{780, 0},  {781, 0},   {782, 1},    {857, 50},
                                       {933, 99}, {934, 100}, {1000, 100}, {0, 0}};
  useRobots({kAddr});
  for (auto [adc, percent] : cases) {
    exchangeWith(0, report(6, {0, 0, 0, 0, 0, 0, adc}));
    // This call has to come first: it is what brings the percentage up to date.
    EXPECT_EQ(getBatteryAdc(kAddr), adc);
    EXPECT_EQ(getBatteryPercent(kAddr), percent) << "adc " << adc;
  }
}

TEST_F(Api, BatteryPercentChangesOnlyWithGetBatteryAdc) {
  // Robot index 1: no other test of this program asks for its battery level.
  constexpr int kAddr = 0x0241;
  useRobots({0x0240, kAddr});
  exchangeWith(1, report(6, {0, 0, 0, 0, 0, 0, 900}));
  EXPECT_EQ(getBatteryPercent(kAddr), 0) << "before any getBatteryAdc";
  EXPECT_EQ(getBatteryAdc(kAddr), 900);
  // (900 - 780) * 100 / 154 is 77.9, cut to 77.
  EXPECT_EQ(getBatteryPercent(kAddr), 77);
  exchangeWith(1, report(6, {0, 0, 0, 0, 0, 0, 800}));
  EXPECT_EQ(getBatteryPercent(kAddr), 77) << "a new reading alone changes nothing";
  EXPECT_EQ(getBatteryAdc(kAddr), 800);
  EXPECT_EQ(getBatteryPercent(kAddr), 12);
}

TEST_F(Api, VerticalAngles) {
  constexpr int kAddr = 0x0250;
  struct Case {
    int x, y, angle;
  };
  // 0 lies along positive y and 90 along positive x. The fraction is dropped before 360 is added
  // to a negative angle: (-20, 1000) is about -1.1, cut to -1, giving 359, while (-1, 1000) is cut
  // to 0 and stays 0. That is also why (-1, -1000) gives 181.
  const Case cases[] = {
      {0, 100, 0},    {100, 0, 90},      {0, -100, 180},  {-100, 0, 270},
      {100, 100, 45}, {-100, -100, 225}, {1, -1000, 179}, {-1, -1000, 181},
      {-1, 1000, 0},  {-20, 1000, 359},  {0, 0, 0},
  };
  useRobots({kAddr});
  for (const Case &c : cases) {
    // The calculation is checked by itself first, then through a report and the getter, so a
    // failure tells which of the two is wrong.
    EXPECT_EQ(computeVerticalAngle(c.x, c.y), c.angle) << "(" << c.x << ", " << c.y << ")";
    // The X value is the ground report's accX, the Y value its accY.
    exchangeWith(0, report(4, {0, 0, 0, 0, 0, c.x, c.y}));
    EXPECT_EQ(getVerticalAngle(kAddr), c.angle) << "accX " << c.x << ", accY " << c.y;
  }
}

}  // namespace
}  // namespace apitest
