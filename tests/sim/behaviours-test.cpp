// The on-board behaviours that the flags ask for: obstacle and cliff
// avoidance, sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "case-name.h"
#include "station-fixture.h"

using namespace simtest;

namespace {

// Drives simulated robots through a station, one command packet per exchange, and judges each
// behaviour by the robot's true pose as well as by its replies. Obstacle and cliff avoidance also
// run with the flag clear, where the robot must reach the wall or the edge; this shows that the
// course would expose a behaviour that did nothing. The two value tables feed the parameterised
// tests, while the test with a second robot and the sleep test stand alone. Each test builds its
// own station, so no pose carries over.
constexpr uint16_t kRobot = 0x0E01;
constexpr uint8_t kObstacleAvoidance = 0x40, kCliffAvoidance = 0x80, kSleep = 0x08;

struct HeadingCase {
  double headingDeg;
  bool avoid;
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing case, so it must
// stay in the namespace of HeadingCase.
void PrintTo(const HeadingCase &c, std::ostream *os) {
  *os << "heading " << c.headingDeg << (c.avoid ? ", avoidance on" : ", avoidance off");
}

class ObstacleAvoidance : public ::testing::TestWithParam<HeadingCase> {};

}  // namespace

TEST_P(ObstacleAvoidance, KeepsTheRobotOffTheWalls) {
  // Full speed ahead for a minute in a small walled box.
  Station st(setupWith(walledBox(500, 400), {{kRobot, 250, 200, GetParam().headingDeg}}),
             sim::LinkSetup{}, 10000);
  const uint8_t flags = GetParam().avoid ? kObstacleAvoidance : 0;
  double closest = 1e9;
  // 6000 exchanges of 10000 us each make the 60 s.
  for (int i = 0; i < 6000; ++i) {
    st.exchange(
        commandPacket({{.address = kRobot, .left = 100, .right = 100, .firstFlags = flags}}));
    const sim::Vec2 p = st.robot(kRobot).pose().position;
    // The centre's distance to the nearest of the four walls, 200 at the start. The minimum over
    // the whole run is kept, because a brief touch would not show in the final pose.
    closest = std::min({closest, p.x, p.y, 500 - p.x, 400 - p.y});
  }
  const double gap = closest - sim::kRobotRadiusMm;
  const double travelled =
      int32At(st.latest(0, 7), 0, 1) * sim::kMmPerStep;  // left wheel, forward only
  // The 1000 mm asked for below exceeds the box's diagonal of about 640 mm, so one straight run to
  // a wall cannot satisfy it.
  if (GetParam().avoid) {
    EXPECT_GT(gap, 1.0) << "touched a wall";
    // It kept going rather than standing still: odometry matches the body.
    EXPECT_GT(travelled, 1000);
  } else {
    EXPECT_LT(gap, 0.5) << "without avoidance the robot drives into the wall";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ObstacleAvoidance,
                         ::testing::Values(HeadingCase{0, true}, HeadingCase{30, true},
                                           HeadingCase{45, true}, HeadingCase{100, true},
                                           HeadingCase{-135, true}, HeadingCase{0, false}),
                         [](const ::testing::TestParamInfo<HeadingCase> &c) {
                           // Test names must be unique: heading 0 occurs twice, and only the
                           // suffix tells heading0Avoiding from heading0NotAvoiding.
                           return "heading" + simtest::numberName(c.param.headingDeg) +
                                  (c.param.avoid ? "Avoiding" : "NotAvoiding");
                         });

TEST(ObstacleAvoidanceRobots, KeepsTheRobotOffAnotherRobot) {
  constexpr uint16_t kOther = 0x0E02;
  Station st(setupWith(openTable(), {{kRobot, 1000, 1000, 0}, {kOther, 1200, 1000, 0}}));
  double closest = 1e9;
  for (int i = 0; i < 1000; ++i) {
    st.exchange(commandPacket(
        {{.address = kRobot, .left = 60, .right = 60, .firstFlags = kObstacleAvoidance},
         {.address = kOther}}));
    // Measured between centres, so two discs touch at exactly one robot diameter. The pair starts
    // 200 mm apart.
    closest = std::min(
        closest, sim::length(st.robot(kOther).pose().position - st.robot(kRobot).pose().position));
  }
  EXPECT_GT(closest, sim::kRobotDiameterMm + 1.0);
  EXPECT_GT(st.robot(kRobot).pose().position.x, 1100) << "it went on past the other robot";
}

struct EdgeCase {
  double x, y, headingDeg;
  double edgeDistance;  // of the centre from the edge straight ahead, at the start
};

void PrintTo(const EdgeCase &c, std::ostream *os) {
  *os << "at (" << c.x << ", " << c.y << ") heading " << c.headingDeg << ", the edge "
      << c.edgeDistance << " mm ahead";
}

class CliffAvoidance : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(CliffAvoidance, StopsBeforeTheEdge) {
  const EdgeCase &c = GetParam();
  // A new station for each setting puts the robot back at the same start.
  for (const bool avoid : {true, false}) {
    Station st(setupWith(openTable(1000), {{kRobot, c.x, c.y, c.headingDeg}}));
    const uint8_t flags = avoid ? kCliffAvoidance : 0;
    // Further than the edge is, at 62.5 mm/s.
    st.run(commandPacket({{.address = kRobot, .left = 50, .right = 50, .firstFlags = flags}}),
           static_cast<int>(c.edgeDistance / 62.5 / 0.004) + 500);
    const sim::Vec2 start{c.x, c.y};
    // Straight-line displacement equals the way towards the edge only because both wheels run at
    // the same speed.
    const double advanced = sim::length(st.robot(kRobot).pose().position - start);
    const double centreToEdge = c.edgeDistance - advanced;
    if (avoid) {
      // Stopped once the front ground sensors (28 mm ahead) saw the edge.
      EXPECT_GT(centreToEdge, 24.0) << "heading " << c.headingDeg;
      EXPECT_LT(centreToEdge, 28.5);
    } else {
      EXPECT_LT(centreToEdge, 1.0) << "without avoidance it drives to the brink";
    }
  }
}

// Each distance must agree with its pose on the 1000 mm table: from y = 800 heading 90 it is 1000
// - 800 = 200, and from y = 300 heading -90 it is 300.
INSTANTIATE_TEST_SUITE_P(Table, CliffAvoidance,
                         ::testing::Values(EdgeCase{500, 500, 0, 500}, EdgeCase{500, 300, -90, 300},
                                           EdgeCase{300, 500, 180, 300},
                                           EdgeCase{500, 800, 90, 200}),
                         [](const ::testing::TestParamInfo<EdgeCase> &c) {
                           return "heading" + simtest::numberName(c.param.headingDeg) + "Edge" +
                                  simtest::numberName(c.param.edgeDistance) + "mmAhead";
                         });

TEST(Sleep, StopsTheRobotAndSilencesItUntilWoken) {
  Station st(setupWith(openTable(), {{kRobot, 1000, 1000, 0}}));
  const Packet drive = commandPacket({{.address = kRobot, .left = 50, .right = 50}});
  st.run(drive, 100);
  // Each round ends with the robot awake and driving, so the second form of the command also has a
  // moving robot to stop.
  for (const Packet &sleep :
       {commandPacket({{.address = kRobot, .firstFlags = kSleep, .sleeping = true}}),
        // A sleep bit in a normal slot, as a complete command sends it.
        commandPacket({{.address = kRobot, .left = 50, .right = 50, .firstFlags = kSleep}})}) {
    // Until this exchange the robot drove by its previous command.
    ASSERT_EQ(replyType(st.exchange(sleep), 0), 0);
    // Read only after the first sleep exchange, since the robot still moved during that one; the
    // exact comparison below depends on it.
    const double before = st.robot(kRobot).pose().position.x;
    for (int i = 0; i < 200; ++i) ASSERT_EQ(replyType(st.exchange(sleep), 0), 0) << i;
    EXPECT_EQ(st.robot(kRobot).pose().position.x, before) << "a sleeping robot stands still";
    EXPECT_TRUE(st.robot(kRobot).asleep());

    EXPECT_GE(replyType(st.exchange(drive), 0), 3) << "woken by a slot without the sleep bit";
    st.run(drive, 100);
    // 100 exchanges of 4 ms at 62.5 mm/s cover about 25 mm, just above the 20 required.
    EXPECT_GT(st.robot(kRobot).pose().position.x, before + 20);
  }
}
