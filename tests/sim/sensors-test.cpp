// What the simulated sensors read: proximity near walls and robots, the
// floor under the ground sensors, ambient light, accelerometer, battery.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "case-name.h"
#include "station-fixture.h"

using namespace simtest;

namespace {

constexpr uint16_t kRobot = 0x0D01;

int proximityOf(const Packet &prox, const Packet &ground, int sensor) {
  return sensor == 4 ? int16At(ground, 0, 1) : int16At(prox, 0, sensorOffsetInSevens(sensor));
}

struct ApproachCase {
  const char *name;
  bool wallNotRobot;   // what stands ahead: the wall or a robot standing still
  uint8_t firstFlags;  // IR emitters and TV remote on or off: the sensing stays on
};

void PrintTo(const ApproachCase &c, std::ostream *os) { *os << c.name; }

class FrontProximity : public ::testing::TestWithParam<ApproachCase> {};

}  // namespace

TEST_P(FrontProximity, RisesAsTheRobotApproachesAndSaturatesClose) {
  const ApproachCase &c = GetParam();
  constexpr uint16_t kObstacle = 0x0D02;
  sim::Arena arena = openTable(1000);
  arena.sideWall[static_cast<int>(sim::Side::kRight)] = c.wallNotRobot;
  sim::WorldSetup setup = setupWith(arena, {{kRobot, 800, 500, 0}});
  // x of the obstacle's surface that faces the robot.
  const double surfaceX = c.wallNotRobot ? 1000 : 1000 - 2 * sim::kRobotRadiusMm;
  if (!c.wallNotRobot) setup.robots.push_back({kObstacle, 1000 - sim::kRobotRadiusMm, 500, 180});
  Station st(std::move(setup));

  // Creep forward at 10 units (12.5 mm/s), reading the front sensors on the way.
  std::vector<std::pair<double, int>> frontByGap;  // gap to the obstacle, mean of sensors 0 and 7
  for (int i = 0; i < 4000; ++i) {
    const Packet r = st.exchange(
        commandPacket({{.address = kRobot, .left = 10, .right = 10, .firstFlags = c.firstFlags},
                       {.address = kObstacle}}));
    if (replyType(r, 0) != 3) continue;
    const double gap = surfaceX - sim::kRobotRadiusMm - st.robot(kRobot).pose().position.x;
    frontByGap.emplace_back(gap, (int16At(r, 0, 1) + int16At(r, 0, 13)) / 2);
  }
  ASSERT_LT(frontByGap.back().first, 0.5) << "the robot should have reached the obstacle";

  auto readingAt = [&](double gap) {
    for (const auto &[g, v] : frontByGap) {
      if (g <= gap) return v;
    }
    return -1;
  };
  EXPECT_LT(readingAt(100), 100) << "nothing in range yet: only offsets";
  int previous = readingAt(100);
  for (double gap : {40.0, 30.0, 20.0, 10.0}) {
    const int v = readingAt(gap);
    EXPECT_GT(v, previous + 50) << "at " << gap << " mm";
    previous = v;
  }
  EXPECT_GE(readingAt(1), sim::kProximityMax - sim::kProximityNoise) << "saturated close by";
}

INSTANTIATE_TEST_SUITE_P(Table, FrontProximity,
                         ::testing::Values(ApproachCase{"wall", true, 0},
                                           ApproachCase{"robot", false, 0},
                                           ApproachCase{"wallWithIrAndRemoteOn", true, 0x07}),
                         [](const auto &param) { return std::string(param.param.name); });

struct SideCase {
  double headingDeg;
  std::vector<int> facing;  // sensors that look straight at the wall on the right side
};

void PrintTo(const SideCase &c, std::ostream *os) { *os << "heading " << c.headingDeg; }

class SensorDirections : public ::testing::TestWithParam<SideCase> {};

TEST_P(SensorDirections, TheSensorsFacingTheWallSeeItMost) {
  const SideCase &c = GetParam();
  sim::Arena arena = openTable(1000);
  arena.sideWall[static_cast<int>(sim::Side::kRight)] = true;
  // 10 mm between the body and the wall.
  Station st(setupWith(arena, {{kRobot, 1000 - sim::kRobotRadiusMm - 10, 500, c.headingDeg}}));
  st.run(commandPacket({{.address = kRobot}}), 5);
  const Packet &prox = st.latest(0, 3), &ground = st.latest(0, 4);
  int weakestFacing = 100000, strongestOther = 0;
  for (int s = 0; s < 8; ++s) {
    const int v = proximityOf(prox, ground, s);
    const bool facing = std::count(c.facing.begin(), c.facing.end(), s) > 0;
    if (facing) {
      weakestFacing = std::min(weakestFacing, v);
    } else {
      strongestOther = std::max(strongestOther, v);
    }
    // A sensor that looks away from the wall sees nothing but its offset.
    const double towardWall = std::cos(sim::degToRad(c.headingDeg + sim::kProximityAngleDeg[s]));
    if (towardWall < -0.2) {
      EXPECT_LT(v, 100) << "sensor " << s;
    }
  }
  EXPECT_GT(weakestFacing, 1500);
  EXPECT_GT(weakestFacing, strongestOther);
}

INSTANTIATE_TEST_SUITE_P(Table, SensorDirections,
                         ::testing::Values(SideCase{0, {0, 7}}, SideCase{90, {2}},
                                           SideCase{180, {3, 4}}, SideCase{-90, {5}},
                                           SideCase{45, {0, 1}}, SideCase{-45, {6, 7}}),
                         [](const ::testing::TestParamInfo<SideCase> &c) {
                           return "heading" + simtest::numberName(c.param.headingDeg);
                         });

struct FloorCase {
  const char *name;
  double x;  // robot at (x, 500) facing +x; a dark line from x 490 to 510; the edge at 1000
  int low, high;
};

void PrintTo(const FloorCase &c, std::ostream *os) {
  *os << c.name << ": at x " << c.x << ", " << c.low << ".." << c.high;
}

class GroundSensors : public ::testing::TestWithParam<FloorCase> {};

TEST_P(GroundSensors, ReadTheFloorUnderThem) {
  sim::Arena arena = openTable(1000);
  arena.lines.push_back({{{500, 0}, {500, 1000}}, 20});
  Station st(setupWith(arena, {{kRobot, GetParam().x, 500, 0}}));
  st.run(commandPacket({{.address = kRobot}}), 5);
  const Packet &ground = st.latest(0, 4);
  for (int g = 0; g < 4; ++g) {
    const int v = int16At(ground, 0, 3 + 2 * g);
    EXPECT_GE(v, GetParam().low) << "sensor " << g;
    EXPECT_LE(v, GetParam().high) << "sensor " << g;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GroundSensors,
    ::testing::Values(FloorCase{"lightFloor", 300, sim::kGroundLight - 10, sim::kGroundLight + 10},
                      // The sensors stand 20..28 mm ahead of the centre: all on the line.
                      FloorCase{"darkLine", 476, sim::kGroundDark - 10, sim::kGroundDark + 10},
                      // Centre 10 mm before the edge: every sensor is past it.
                      FloorCase{"pastTheEdge", 990, 0, 0}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(GroundSensors, TellTheLineFromTheBackgroundWhileCrossingIt) {
  sim::Arena arena = openTable(1000);
  arena.lines.push_back({{{500, 0}, {500, 1000}}, 20});
  Station st(setupWith(arena, {{kRobot, 400, 500, 0}}));
  int darkest = 10000, lightest = 0;
  for (int i = 0; i < 1000; ++i) {  // 4 s at 25 mm/s: across the line
    const Packet r = st.exchange(commandPacket({{.address = kRobot, .left = 20, .right = 20}}));
    if (replyType(r, 0) != 4) continue;
    darkest = std::min(darkest, int16At(r, 0, 5));
    lightest = std::max(lightest, int16At(r, 0, 5));
  }
  EXPECT_LE(darkest, sim::kGroundDark + 10);
  EXPECT_GE(lightest, sim::kGroundLight - 10);
}

TEST(ProximityCalibration, ZeroesTheOffsets) {
  Station st(setupWith(openTable(), {{kRobot, 1000, 1000, 0}}));
  st.run(commandPacket({{.address = kRobot}}), 5);
  int offsets = 0;
  for (int s = 0; s < 8; ++s) offsets += st.robot(kRobot).proximityOffset(s);
  ASSERT_GT(offsets, 8 * sim::kProximityNoise) << "uncalibrated sensors read their offsets";

  st.run(commandPacket({{.address = kRobot, .firstFlags = 0x10}}), 3);
  st.forget();
  st.run(commandPacket({{.address = kRobot}}), 5);
  for (int s = 0; s < 8; ++s) {
    EXPECT_EQ(st.robot(kRobot).proximityOffset(s), 0);
    EXPECT_LE(proximityOf(st.latest(0, 3), st.latest(0, 4), s), sim::kProximityNoise) << s;
  }
}

TEST(Battery, StartsFullAndDrainsWithUse) {
  constexpr uint16_t kIdle = 0x0D02;
  Station st(setupWith(openTable(), {{kRobot, 500, 500, 0}, {kIdle, 1500, 1500, 0}}),
             sim::LinkSetup{}, 1000000);
  st.run(commandPacket({{.address = kRobot}, {.address = kIdle}}), 5);
  EXPECT_GE(int16At(st.latest(0, 6), 0, 13), 934) << "full at the start";
  // Ten minutes spinning on the spot at full speed, beside one standing still.
  st.run(commandPacket({{.address = kRobot, .left = 127, .right = -127}, {.address = kIdle}}), 600);
  const int busy = int16At(st.latest(0, 6), 0, 13);
  const int idle = int16At(st.latest(1, 6), 1, 13);
  EXPECT_LT(busy, 934) << "no longer full";
  EXPECT_GT(busy, 780);
  EXPECT_GT(idle, busy);
  EXPECT_GE(idle, 934);
}
