// Differential drive: where the wheels take the robot, and what its motor
// steps and odometry say about it, in exact step mode.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry.h"
#include "station-fixture.h"

using namespace simtest;

namespace {

constexpr uint16_t kRobot = 0x0C01;
constexpr double kStart = 1000;  // the robot starts in the middle of the open table, facing +x

struct DriveCase {
  const char *name;
  // Speed units as in a command, -127 to 127, negative for backwards.
  int left, right;
  int exchanges;  // of 4 ms each
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case;
// without it the struct would be shown as raw bytes.
void PrintTo(const DriveCase &c, std::ostream *os) {
  *os << c.name << ": left " << c.left << ", right " << c.right << " for " << c.exchanges
      << " exchanges";
}

// Where constant wheel speeds take a robot from (kStart, kStart), heading 0.
struct Expected {
  // Displacement from the start in mm, not a place on the table.
  double x, y, headingDeg;
  int leftSteps, rightSteps;
};

// Closed form of the arc: each wheel's distance gives the turn and the mean path, and path / turn
// is the radius. For 20 and 40 over 750 exchanges (3 s) the wheels cover 75 and 150 mm, so theta =
// 75 / 53 = 1.415 rad, d = 112.5 and the radius is 79.5; the robot ends near x = 78.5, y = 67.2,
// turned by 81.1 degrees, after 600 and 1200 steps.
Expected expectedAfter(const DriveCase &c) {
  const double seconds = c.exchanges * 0.004;
  const double dl = c.left * sim::kMmPerSecondPerSpeedUnit * seconds;
  const double dr = c.right * sim::kMmPerSecondPerSpeedUnit * seconds;
  const double theta = (dr - dl) / sim::kWheelBaseMm;
  const double d = (dl + dr) / 2;
  Expected e{};
  // Equal wheels give no turn, and the arc formula would divide by zero.
  if (std::abs(theta) < 1e-12) {
    e.x = d;
    e.y = 0;
  } else {
    e.x = d / theta * std::sin(theta);
    e.y = d / theta * (1 - std::cos(theta));
  }
  e.headingDeg = sim::radToDeg(sim::wrapAngle(theta));
  e.leftSteps = static_cast<int>(c.left * sim::kStepsPerSecondPerSpeedUnit * seconds);
  e.rightSteps = static_cast<int>(c.right * sim::kStepsPerSecondPerSpeedUnit * seconds);
  return e;
}

// Fixture for the table of cases only, which runs as Table/Drive. The plain TEST(Drive, ...) cases
// further down do not use this class.
class Drive : public ::testing::TestWithParam<DriveCase> {};

}  // namespace

TEST_P(Drive, MovesAsTheWheelsSayAndOdometryAgrees) {
  const DriveCase &c = GetParam();
  Station st(setupWith(openTable(), {{kRobot, kStart, kStart, 0}}));
  st.run(commandPacket({{.address = kRobot, .left = c.left, .right = c.right}}), c.exchanges);
  // Drops the replies of the drive, so that the report read below was made after the wheels
  // stopped.
  st.forget();
  st.run(commandPacket({{.address = kRobot}}), 5);  // stopped; one report of each type
  const Expected e = expectedAfter(c);

  const sim::Pose &p = st.robot(kRobot).pose();
  EXPECT_NEAR(p.position.x - kStart, e.x, 0.01);
  EXPECT_NEAR(p.position.y - kStart, e.y, 0.01);
  EXPECT_NEAR(sim::radToDeg(p.heading), e.headingDeg, 0.01);

  // Slot 0, type 7: left steps at byte 1 and right steps at 5, 32 bits each, then theta at 9, x at
  // 11 and y at 13, 16 bits each.
  const Packet &o = st.latest(0, 7);
  EXPECT_EQ(int32At(o, 0, 1), e.leftSteps);
  EXPECT_EQ(int32At(o, 0, 5), e.rightSteps);
  EXPECT_EQ(int16At(o, 0, 9), std::lround(e.headingDeg * 10)) << "theta, tenths of a degree";
  EXPECT_EQ(int16At(o, 0, 11), std::lround(e.x)) << "odometry x, mm";
  EXPECT_EQ(int16At(o, 0, 13), std::lround(e.y)) << "odometry y, mm";
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores, hence 0_5s for half a second. Exchanges are seconds / 0.004.
INSTANTIATE_TEST_SUITE_P(Table, Drive,
                         ::testing::Values(DriveCase{"forward40for4s", 40, 40, 1000},
                                           DriveCase{"back100for2s", -100, -100, 500},
                                           DriveCase{"pivotLeft30for1s", -30, 30, 250},
                                           DriveCase{"pivotRight127for0_5s", 127, -127, 125},
                                           DriveCase{"arc20_40for3s", 20, 40, 750},
                                           DriveCase{"oneWheel50for2s", 50, 0, 500}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(Drive, StraightDistanceIsStepsTimesStepLength) {
  Station st(setupWith(openTable(), {{kRobot, kStart, kStart, 0}}));
  st.run(commandPacket({{.address = kRobot, .left = 77, .right = 77}}), 700);
  st.run(commandPacket({{.address = kRobot}}), 5);
  const Packet &o = st.latest(0, 7);
  const double travelled = st.robot(kRobot).pose().position.x - kStart;
  // 77 units for 2.8 s are 2156 steps of 0.125 mm, 269.5 mm; one step of difference is allowed.
  EXPECT_NEAR(travelled, int32At(o, 0, 1) * sim::kMmPerStep, sim::kMmPerStep);
  // Rounding to whole mm is off by up to 0.5, and 269.5 lies right on that limit.
  EXPECT_NEAR(int16At(o, 0, 11), travelled, 0.51);  // rounded to whole mm
}

TEST(Drive, PivotTurnsOnTheSpot) {
  Station st(setupWith(openTable(), {{kRobot, kStart, kStart, 0}}));
  // A quarter turn to the left: 90 degrees at 2 x 30 x 1.25 mm/s over 53 mm.
  const double seconds =
      sim::kPi / 2 * sim::kWheelBaseMm / (2 * 30 * sim::kMmPerSecondPerSpeedUnit);
  // 83.25 mm at 75 mm/s take 1.11 s, 277.5 exchanges, rounded to 278. One exchange turns the robot
  // by about 0.32 degrees, so rounding stays within the half degree allowed below.
  const int exchanges = static_cast<int>(std::lround(seconds / 0.004));
  st.run(commandPacket({{.address = kRobot, .left = -30, .right = 30}}), exchanges);
  st.run(commandPacket({{.address = kRobot}}), 5);
  const sim::Pose &p = st.robot(kRobot).pose();
  EXPECT_NEAR(p.position.x, kStart, 1e-6);
  EXPECT_NEAR(p.position.y, kStart, 1e-6);
  EXPECT_NEAR(sim::radToDeg(p.heading), 90, 0.5);
  const Packet &o = st.latest(0, 7);
  EXPECT_NEAR(int16At(o, 0, 9), 900, 5);
  EXPECT_EQ(int32At(o, 0, 1), -int32At(o, 0, 5));
  EXPECT_EQ(int16At(o, 0, 11), 0);
  EXPECT_EQ(int16At(o, 0, 13), 0);
}

TEST(Drive, SpeedByteOfMinus128HasMagnitudeZero) {
  Station st(setupWith(openTable(), {{kRobot, kStart, kStart, 0}}));
  Packet p = commandPacket({{.address = kRobot}});
  // Slot 0 begins at byte 1, with the right speed at offset 4 and the left at 5. A zero speed from
  // commandPacket() would be 0x80; here the forward bit is clear too, as 128 & 0x7F is 0.
  p[5] = 0x00;  // right wheel: -128 as the host sends it
  p[6] = 0x00;  // left wheel
  st.run(p, 250);
  EXPECT_EQ(st.robot(kRobot).pose().position.x, kStart);
}

TEST(Drive, OdometryCalibrationRestartsOdometryButNotSteps) {
  Station st(setupWith(openTable(), {{kRobot, kStart, kStart, 0}}));
  st.run(commandPacket({{.address = kRobot, .left = 40, .right = 60}}), 500);  // 2 s
  // The request goes out in three packets in a row, as the host sends it.
  st.run(commandPacket({{.address = kRobot, .secondFlags = 0x01}}), 3);
  st.forget();
  st.run(commandPacket({{.address = kRobot, .left = 40, .right = 40}}), 250);  // 1 s: 50 mm
  st.run(commandPacket({{.address = kRobot}}), 5);
  const Packet &o = st.latest(0, 7);
  // The first drive turned the robot by 50 / 53 rad, about 54 degrees. Odometry restarts with that
  // heading as its zero, so the straight second drive counts as pure x.
  EXPECT_EQ(int16At(o, 0, 9), 0);
  EXPECT_EQ(int16At(o, 0, 11), 50);
  EXPECT_EQ(int16At(o, 0, 13), 0);
  // 40 units make 400 steps a second: 800 from the first two seconds and 400 from the last. The
  // three calibration packets carry zero speeds and add none.
  EXPECT_EQ(int32At(o, 0, 1), 800 + 400) << "steps keep counting";
  EXPECT_EQ(int32At(o, 0, 5), 1200 + 400);
}

TEST(Drive, RobotStopsAtAWallButItsWheelsSlip) {
  Station st(setupWith(walledBox(600, 600), {{kRobot, 300, 300, 0}}));
  st.run(commandPacket({{.address = kRobot, .left = 100, .right = 100}}), 1000);  // 500 mm wanted
  st.run(commandPacket({{.address = kRobot}}), 5);
  // The centre stops one radius short of the wall at x = 600, after less than 300 of the 500 mm.
  EXPECT_NEAR(st.robot(kRobot).pose().position.x, 600 - sim::kRobotRadiusMm, 1.0);
  // 100 units for 4 s are 4000 steps, the full 500 mm: steps count wheel turns, not ground
  // covered.
  EXPECT_EQ(int32At(st.latest(0, 7), 0, 1), 4000);
}

TEST(Drive, RobotsDoNotDriveThroughEachOther) {
  constexpr uint16_t kOther = 0x0C02;
  Station st(setupWith(openTable(), {{kRobot, 1000, 1000, 0}, {kOther, 1200, 1000, 0}}));
  st.run(commandPacket({{.address = kRobot, .left = 100, .right = 100}, {.address = kOther}}),
         1000);
  // Centres start 200 mm apart and 500 mm are asked for, so the robots must meet. Taking the gap
  // from both poses leaves open whether the standing robot gets pushed.
  const double gap = st.robot(kOther).pose().position.x - st.robot(kRobot).pose().position.x;
  EXPECT_NEAR(gap, sim::kRobotDiameterMm, 1.0);
}
