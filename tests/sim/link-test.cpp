// A program's view: the library's public functions, with the simulator as
// the base station.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "geometry.h"
#include "link-fixture.h"
#include "messages.h"
#include "sim-constants.h"
#include "statistics-windows.h"
#include "temp-dir.h"

using namespace simtest;

namespace {

// Basis for the tests that measure in simulated time, through runSimulatedFor() or
// simulatedMicros(), so that the distances they expect do not hang on how fast the machine is. The
// tests that leave it out sleep or poll in real time.
const std::map<std::string, std::string> kStepMode = {{"QUIBO_SIM_STEP_US", "10000"},
                                                      {"QUIBO_SIM_SEED", "5"}};

// The caller's entries win: insert() skips keys already present. With QUIBO_SIM_STEP_US given as
// 20000 the result keeps 20000 and gains only the seed.
std::map<std::string, std::string> stepModeWith(std::map<std::string, std::string> more) {
  more.insert(kStepMode.begin(), kStepMode.end());
  return more;
}

}  // namespace

TEST(SimLink, DefaultArenaTakesInAnyFourRobotsThatMoveWhenDriven) {
  // Declared before the Link here and in the other tests, so that the link is destroyed first and
  // runs under these settings until its end.
  SimEnvironment env(std::map<std::string, std::string>{});
  const std::vector<int> addresses = {7, 300, 4242, 65000};
  Link link(addresses);
  for (int a : addresses) setWheels(a, 60, 60);
  ASSERT_TRUE(waitUntil([&] { return sim::simulatedRobots().size() == 4; }));
  // Real time, so the bounds below are loose: 60 speed units are 75 mm/s, about 112 mm in 1.5 s,
  // and 40 mm are asked for. The sleep begins only when all four robots exist.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (int a : addresses) {
    const auto v = trueState(static_cast<uint16_t>(a));
    // Fatal on purpose: the lines after it dereference the optional.
    ASSERT_TRUE(v) << a;
    EXPECT_GT(v->x, sim::kHomeSpots[0][0] + 40) << "robot " << a << " moved";
    EXPECT_GT(getOdomXpos(a), 40) << a;
    EXPECT_GT(getGround(a, 0), 0) << a;
    EXPECT_EQ(getAccZ(a), sim::kAccOneG) << a;
    EXPECT_GE(getBatteryAdc(a), 934) << a;
  }
}

TEST(SimLink, ForwardDriveCoversTheExpectedDistanceAndOdometryAgrees) {
  SimEnvironment env(stepModeWith({{"QUIBO_SIM_ROBOTS", "501=300,400,0"}}));
  Link link({501});
  ASSERT_TRUE(waitUntil([] { return trueState(501).has_value(); }));
  setWheels(501, 40, 40);
  runSimulatedFor(2500000);  // 2.5 s at 50 mm/s
  setWheels(501, 0, 0);
  runSimulatedFor(200000);  // every report type once more, standing still

  const sim::RobotView v = *trueState(501);
  // The 3 mm allow for commands taking effect a few steps early or late; at 50 mm/s one step of 10
  // ms is 0.5 mm.
  EXPECT_NEAR(v.x - 300, 125, 3) << "distance";
  EXPECT_NEAR(v.y, 400, 0.5);
  EXPECT_NEAR(getOdomXpos(501), v.x - 300, 1.0);
  EXPECT_NEAR(getOdomYpos(501), 0, 1.0);
  EXPECT_EQ(getOdomTheta(501), 0);
  EXPECT_NEAR(getLeftMotSteps(501) * sim::kMmPerStep, v.x - 300, 1.0);
  // The two counts may differ by 8 steps, which is 1 mm of travel.
  EXPECT_NEAR(getRightMotSteps(501), getLeftMotSteps(501), 8);
}

TEST(SimLink, PivotTurnsOnTheSpot) {
  SimEnvironment env(stepModeWith({{"QUIBO_SIM_ROBOTS", "502=500,600,0"}}));
  Link link({502});
  ASSERT_TRUE(waitUntil([] { return trueState(502).has_value(); }));
  setWheels(502, 30, -30);
  runSimulatedFor(1000000);  // about 81 degrees clockwise
  setWheels(502, 0, 0);
  runSimulatedFor(200000);

  const sim::RobotView v = *trueState(502);
  // Equal and opposite wheels leave the centre where it is, so only rounding error is allowed.
  EXPECT_NEAR(v.x, 500, 1e-6);
  EXPECT_NEAR(v.y, 600, 1e-6);
  // Each wheel runs at 37.5 mm/s, so the heading changes by 75 / 53 = 1.415 rad in one second,
  // about 81 degrees; left forward and right back makes it negative.
  EXPECT_NEAR(v.headingDeg, -81, 3);
  // The library keeps whole degrees of the tenths the robot reports.
  EXPECT_NEAR(getOdomTheta(502), v.headingDeg, 1.0);
  EXPECT_NEAR(getLeftMotSteps(502), -getRightMotSteps(502), 8);
  EXPECT_EQ(getOdomXpos(502), 0);
  EXPECT_EQ(getOdomYpos(502), 0);
}

// Opposite pairs alternated as fast as a caller can: every packet carries a
// whole pair, so the two wheels always turn at opposite speeds and their
// step counts stay each other's negative, however many packets went out.
TEST(SimLink, AlternatingOppositePairsLeaveTheWheelStepsWithoutDrift) {
  SimEnvironment env(std::map<std::string, std::string>{{"QUIBO_SIM_ROBOTS", "507=600,400,0"}});
  Link link({507});
  ASSERT_TRUE(waitUntil([] { return trueState(507).has_value(); }));
  std::atomic<bool> done{false};
  std::thread caller([&] {
    // Flipping v swaps the pair between (100, -100) and (-100, 100), so each call asks for
    // opposite speeds.
    for (signed char v = 100; !done.load(); v = static_cast<signed char>(-v)) {
      setSpeeds(507, v, static_cast<signed char>(-v));
    }
  });
  // Put no ASSERT between the thread's start and its join: a failing one returns at once, and
  // destroying a thread that is still joinable ends the whole process.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  done.store(true);
  // The caller must have finished before the stop goes out; a pair set after the stop would start
  // the wheels again.
  caller.join();
  ASSERT_EQ(
      sendMessageToRobot(507, 0, 0, 0, std::array<unsigned char, 2>{}.data(), 0, 0, 0, 2'000'000),
      0);
  // Reports of every kind while it stands: the last steps are its final ones.
  QuiboRobotStats stats{};
  stats.size = sizeof stats;
  getRobotStats(507, &stats);
  // Reports counted from here on come after the stop. At least seven more are awaited, which is
  // enough for each of the five report types, 3 to 7, to come round once.
  const uint64_t stopped = stats.reports;
  ASSERT_TRUE(
      waitUntil([&] { return getRobotStats(507, &stats) == 0 && stats.reports > stopped + 6; }));
  // Exact, with no tolerance: a single step counted on one wheel and not on the other would show.
  EXPECT_EQ(getLeftMotSteps(507) + getRightMotSteps(507), 0)
      << "left " << getLeftMotSteps(507) << ", right " << getRightMotSteps(507);
}

TEST(SimLink, ObstacleAvoidanceKeepsTheRobotOffTheWalls) {
  TempDir dir;
  const std::string scene = dir.write("box.txt",
                                      "table 500 400\nwalls left bottom right top\n"
                                      "robot 503 250 200 20\njoin off\n");
  // The longer step of 20 ms replaces the 10 ms of kStepMode.
  SimEnvironment env(stepModeWith({{"QUIBO_SIM_SCENE", scene}, {"QUIBO_SIM_STEP_US", "20000"}}));
  Link link({503});
  ASSERT_TRUE(waitUntil([] { return trueState(503).has_value(); }));
  enableObstacleAvoidance(503);
  setWheels(503, 100, 100);
  const int64_t until = sim::simulatedMicros() + 20000000;
  // Starts far above any distance on this table, so the first poll replaces it.
  double closest = 1e9;
  ASSERT_TRUE(waitUntil([&] {
    const sim::RobotView v = *trueState(503);
    // Distance from the robot's centre to the nearest of the four walls, kept as the minimum over
    // the polls. At (250, 200) it is 200, from the bottom and top walls.
    closest = std::min({closest, v.x, v.y, 500 - v.x, 400 - v.y});
    return sim::simulatedMicros() >= until;
  }));
  // The centre's distance less the radius is the gap between body and wall, which must stay above
  // 1 mm.
  EXPECT_GT(closest - sim::kRobotRadiusMm, 1.0) << "touched a wall";
  // Guards against passing by standing still. 100 speed units are 125 mm/s, 2500 mm in 20 s if
  // nothing were in the way, so 1000 mm leaves room for turning away.
  EXPECT_GT(getLeftMotSteps(503) * sim::kMmPerStep, 1000) << "kept going";
}

TEST(SimLink, CliffAvoidanceStopsBeforeTheEdgeWhereTheGroundReadsNothing) {
  TempDir dir;
  const std::string scene =
      dir.write("table.txt", "table 600 600\nwalls none\nrobot 504 300 300 0\njoin off\n");
  SimEnvironment env(stepModeWith({{"QUIBO_SIM_SCENE", scene}}));
  Link link({504});
  ASSERT_TRUE(waitUntil([] { return trueState(504).has_value(); }));
  enableCliffAvoidance(504);
  setWheels(504, 80, 80);
  runSimulatedFor(5000000);  // 500 mm wanted, 300 mm to the edge
  // From the robot's centre to the edge at x = 600. The front ground sensors sit ahead of the
  // centre, so they can be past the edge while the centre is still 24 to 28.5 mm short of it.
  const double edgeGap = 600 - trueState(504)->x;
  EXPECT_GT(edgeGap, 24);
  EXPECT_LT(edgeGap, 28.5);
  // Gives time for fresh ground readings taken at the place where the robot stopped.
  runSimulatedFor(200000);
  EXPECT_EQ(getGround(504, 1), 0) << "front sensors over nothing";
  EXPECT_EQ(getGround(504, 2), 0);
  EXPECT_GT(getGround(504, 0), 0) << "side sensors still over the table";
}

TEST(SimLink, SleepingRobotStopsAndIsSilentUntilWoken) {
  SimEnvironment env(stepModeWith({{"QUIBO_SIM_ROBOTS", "505=300,400,0"}}));
  Link link({505});
  setWheels(505, 40, 40);
  // waitForUpdate() gives 0 when a report came and 1 when the time ran out. An answer also means
  // that robot 505 exists, which the dereferences below rely on.
  EXPECT_EQ(waitForUpdate(505, 2000000), 0) << "an awake robot answers";
  enableSleep(505);
  ASSERT_TRUE(waitUntil([] { return trueState(505)->asleep; }));
  // Read once the robot is asleep, so that the comparison after the silent wait can be exact.
  const double x = trueState(505)->x;
  EXPECT_EQ(waitForUpdate(505, 300000), 1) << "a sleeping robot never answers";
  EXPECT_EQ(trueState(505)->x, x) << "and stands still";

  disableSleep(505);
  EXPECT_EQ(waitForUpdate(505, 2000000), 0) << "woken, it answers again";
  runSimulatedFor(500000);
  // No new setWheels() call: the speeds set before the sleep still hold. Half a second at 50 mm/s
  // is 25 mm, well over the 10 asked for.
  EXPECT_GT(trueState(505)->x, x + 10) << "and drives on";
}

TEST(SimLink, LossShowsInLinkQualityAndAbsentRobotNeverAnswers) {
  // 601 loses 30 % of its replies, 603 none; 602 is not in the arena.
  SimEnvironment env(stepModeWith({{"QUIBO_SIM_ROBOTS", "601=300,300,0;603=300,500,0"},
                                   {"QUIBO_SIM_JOIN", "0"},
                                   {"QUIBO_SIM_LOSS", "30"},
                                   {"QUIBO_SIM_ROBOT_LOSS", "603=0"}}));
  // Windows of 2 s: some 500 exchanges each, so that 30 % of them lost
  // reads as 70 within the bound below.
  const quibo::test::StatisticsWindows windows(std::chrono::seconds(2));
  Link link({601, 602, 603});
  EXPECT_EQ(waitForUpdate(602, 500000), 1);
  // The first window may still count packets of an earlier link in this
  // process; one in which the absent robot lost every reply is this link's own.
  ASSERT_TRUE(waitUntil([] { return getRFQuality(602) == 0.0; }, std::chrono::seconds(15)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Over 500 exchanges a loss of 30 % scatters by about sqrt(0.3 * 0.7 / 500), some 2 points, so a
  // bound of 12 is not missed by chance.
  EXPECT_NEAR(getRFQuality(601), 70.0, 12.0);
  EXPECT_EQ(getRFQuality(602), 0.0);
  EXPECT_EQ(getRFQuality(603), 100.0);
  // With joining switched off, being addressed by the link does not bring robot 602 into the
  // arena.
  EXPECT_FALSE(trueState(602).has_value());
}

TEST(SimLink, CalibrationZeroesTheProximityOffsets) {
  SimEnvironment env(stepModeWith({{"QUIBO_SIM_ROBOTS", "506=300,400,0"}}));
  Link link({506});
  ASSERT_TRUE(waitUntil([] { return trueState(506).has_value(); }));
  calibrateSensors(506);
  // Waits for the simulator's own record of the offsets, because the call only asks for the
  // calibration.
  ASSERT_TRUE(waitUntil([] {
    const sim::RobotView v = *trueState(506);
    return std::all_of(std::begin(v.proximityOffset), std::end(v.proximityOffset),
                       [](int o) { return o == 0; });
  }));
  // Lets readings taken after the calibration replace the earlier ones before they are compared.
  runSimulatedFor(300000);
  for (int s = 0; s < 8; ++s) EXPECT_LE(getProximity(506, s), sim::kProximityNoise) << s;
}

TEST(SimLink, LedsAndSmallLedsAreRecorded) {
  SimEnvironment env(stepModeWith({}));
  Link link({507});
  setRed(507, 100);
  setGreen(507, 40);
  setBlue(507, 5);
  setSmallLed(507, 3, 1);
  turnOnFrontIRs(507);
  // All values must hold in the same poll, however many packets carried them. Small LED 3 is bit
  // 3, 0x08, and the front IRs show as 0x02 in the first flags. The check of v comes first because
  // the robot may not exist yet.
  ASSERT_TRUE(waitUntil([] {
    const auto v = trueState(507);
    return v && v->red == 100 && v->green == 40 && v->blue == 5 && v->smallLeds == 0x08 &&
           v->firstFlags == 0x02;
  }));
}

TEST(SimLink, PictureIsWrittenWhileTheLinkRunsAndWhenItStops) {
  // Outside the inner block, so that the folder outlives the link, which writes the picture once
  // more as it stops.
  TempDir dir;
  const std::string svg = dir.file("run.svg");
  {
    SimEnvironment env(stepModeWith({{"QUIBO_SIM_SVG", svg}}));
    Link link({508, 509});
    setWheels(508, 50, 60);
    setRed(508, 100);
    runSimulatedFor(2000000);
    // Once a second of real time, so that a program that never stops leaves one too.
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(svg); })) << "while running";
  }
  // Read only after the link has stopped, so this is the final picture and not one half way
  // through the run.
  const std::string text = readWhole(svg);
  EXPECT_NE(text.find(">2 robots, "), std::string::npos);
  EXPECT_NE(text.find("<polyline"), std::string::npos);
  EXPECT_NE(text.find(">508</text>"), std::string::npos);
  EXPECT_NE(text.find(">509</text>"), std::string::npos);
  // Red at 100 with green and blue untouched is drawn as full red.
  EXPECT_NE(text.find("fill=\"#ff0000\""), std::string::npos);
}

TEST(SimLink, BadSettingLeavesTheLinkWithoutABaseStation) {
  // "lots" is not a number, so the setting is refused and the link finds no device to open.
  SimEnvironment env(std::map<std::string, std::string>{{"QUIBO_SIM_LOSS", "lots"}});
  forgetMessages();  // each line's first time, whatever ran before in the process
  ::testing::internal::CaptureStderr();
  {
    // The link ends within the block, before the captured text is fetched, so what it prints while
    // stopping is included.
    Link link({510});
    setWheels(510, 50, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(sim::simulatedRobots().empty());
    EXPECT_EQ(waitForUpdate(510, 100000), 1);
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("quibo-sim: QUIBO_SIM_LOSS: expected a percentage"), std::string::npos) << err;
  EXPECT_NE(err.find("Could not find/open device\n"), std::string::npos) << err;
}

namespace {

// Filled on the thread that reports a line and read by the test, so lines is touched under the
// mutex while the link runs.
struct SimLines {
  std::mutex mutex;
  std::vector<std::string> lines;
};

void keepSimLine(const char *line, int, void *context) {
  auto *kept = static_cast<SimLines *>(context);
  std::lock_guard lock(kept->mutex);
  // Makes a string of its own from the text, so the pointer need not stay valid after the handler
  // returns.
  kept->lines.emplace_back(line);
}

}  // namespace

// The simulator's own lines are the library's lines: the picture writer's
// failure, on its own thread, goes to the handler and not to standard error.
TEST(SimLink, ThePictureWritersProblemGoesToTheMessageHandler) {
  TempDir dir;
  // The folder is never created, which is what makes the writing fail.
  const std::string svg = dir.file("no-such-folder/run.svg");
  SimEnvironment env(std::map<std::string, std::string>{{"QUIBO_SIM_SVG", svg}});
  forgetMessages();
  // Must outlive its use as the handler's context: it is declared before the link, and the handler
  // is taken away again before the test ends.
  SimLines kept;
  setLinkMessageHandler(keepSimLine, &kept);
  ::testing::internal::CaptureStderr();
  bool told = false;
  {
    Link link({511});
    told = waitUntil([&] {
      std::lock_guard lock(kept.mutex);
      return !kept.lines.empty();
    });
  }
  setLinkMessageHandler(nullptr, nullptr);
  // Fetched before the ASSERT below, which may return early and would otherwise leave standard
  // error captured for later tests.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(told);
  // rfind() from position 0 tests for a prefix. The reason after it comes from the system and is
  // left open. No lock is needed, since the link has stopped and the handler is gone.
  EXPECT_EQ(kept.lines[0].rfind("quibo-sim: cannot write the picture to '" + svg + "': ", 0), 0u)
      << kept.lines[0];
  EXPECT_EQ(err, "");
}
