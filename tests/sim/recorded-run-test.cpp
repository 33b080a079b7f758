// A long, crowded run in step mode with a fixed seed must give exactly the
// readings and poses recorded from the simulator before its sensing and
// collision code was made fast: any change in what a robot senses, decides or
// where it goes shows up as a different fingerprint in some phase.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>

#include "base-station.h"
#include "packet-bytes.h"
#include "sim-constants.h"
#include "world.h"

using namespace simtest;

namespace {

constexpr int kColumns = 8, kRows = 6;
constexpr int kPlaced = kColumns * kRows;
constexpr int kJoining = 4;  // addresses without a start pose, placed at free spots
constexpr int kRobots = kPlaced + kJoining;
constexpr int kGroups = kRobots / 4;
constexpr int kPhases = 8;
constexpr int kExchangesPerPhase = 300;

uint16_t addressOf(int robot) { return static_cast<uint16_t>(0x3000 + robot); }

// A 1500 x 1000 table, walls on three sides and the edge on the right, dark
// lines and a ring, a grid of robots with short walls among them.
sim::WorldSetup crowdedScene() {
  sim::WorldSetup s;
  s.arena.width = 1500;
  s.arena.height = 1000;
  s.arena.sideWall[static_cast<int>(sim::Side::kLeft)] = true;
  s.arena.sideWall[static_cast<int>(sim::Side::kBottom)] = true;
  s.arena.sideWall[static_cast<int>(sim::Side::kTop)] = true;
  s.arena.lines.push_back({{{200, 100}, {1300, 900}}, 20});
  s.arena.lines.push_back({{{1300, 100}, {1300, 900}}, 20});
  s.arena.rings.push_back({{750, 500}, 300, 20});
  // Between the columns and rows of robots: horizontal, vertical and diagonal.
  const sim::Vec2 halves[3] = {{40, 0}, {0, 40}, {28, 28}};
  for (int k = 0; k < 16; ++k) {
    const sim::Vec2 centre{235.0 + 170 * (k % 8), 205.0 + 150 * ((k / 8) * 3 + 1)};
    const sim::Vec2 half = halves[k % 3];
    s.arena.extraWalls.push_back({centre - half, centre + half});
  }
  for (int i = 0; i < kPlaced; ++i) {
    s.robots.push_back({addressOf(i), 150.0 + 170 * (i % kColumns), 130.0 + 150 * (i / kColumns),
                        15.0 * (i * 7 % 24), static_cast<uint8_t>(i % 16)});
  }
  s.join = true;
  s.seed = 0x5EED;
  return s;
}

sim::LinkSetup lossySetup() {
  return {10, {{addressOf(0), 100}, {addressOf(1), 50}, {addressOf(kPlaced + 1), 30}}};
}

// What robot i is told in a phase: the roles move round from phase to phase,
// so every robot drives, avoids, idles and sleeps in turn.
SlotCommand commandFor(int robot, int phase) {
  constexpr uint8_t kSleep = 0x08, kCalibrateSensors = 0x10, kObstacles = 0x40, kCliff = 0x80;
  SlotCommand c{.address = addressOf(robot)};
  switch ((robot + 5 * phase) % 9) {
    case 0:
      break;
    case 1:
      c.left = c.right = 80;
      break;
    case 2:
      c.left = c.right = 100;
      c.firstFlags = kObstacles;
      break;
    case 3:
      c.left = 40;
      c.right = 90;
      c.firstFlags = kObstacles;
      break;
    case 4:
      c.left = c.right = 60;
      c.firstFlags = kCliff;
      break;
    case 5:
      c.left = c.right = 127;
      c.firstFlags = kObstacles | kCliff;
      break;
    case 6:
      c.left = -50;
      c.right = 50;
      break;
    case 7:
      c.firstFlags = kSleep;
      c.sleeping = true;
      break;
    case 8:
      c.left = c.right = -40;
      c.firstFlags = kObstacles;
      break;
  }
  if (phase == 3 && robot % 7 == 0 && !c.sleeping) c.firstFlags |= kCalibrateSensors;
  if (phase == 4 && robot % 5 == 0 && !c.sleeping) c.secondFlags = 0x01;  // odometry restart
  return c;
}

// Mostly the library's 4 ms; now and then a long gap (several sub-steps) or a
// very short one.
int64_t elapsedBefore(int exchange) {
  if (exchange % 50 == 49) return 10000;
  if (exchange % 77 == 76) return 1;
  return 4000;
}

struct Fnv {
  uint64_t h = 0xCBF29CE484222325ull;
  void add(uint64_t v, int bytes = 8) {
    for (int i = 0; i < bytes; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001B3ull;
    }
  }
  void add(double d) { add(std::bit_cast<uint64_t>(d)); }
};

struct PhaseFingerprint {
  uint64_t replies;  // every byte of every reply packet of the phase
  uint64_t poses;    // every robot's exact pose at the phase's end
  bool operator==(const PhaseFingerprint &) const = default;
};

std::ostream &operator<<(std::ostream &o, const PhaseFingerprint &f) {
  return o << std::hex << "{0x" << f.replies << "ull, 0x" << f.poses << "ull}" << std::dec;
}

// What the run must show, so that the fingerprints cover a demanding scene.
struct RunTally {
  int lost = 0, reports[8] = {}, saturatedProximity = 0, darkGround = 0, voidGround = 0;
};

void tally(const Packet &reply, RunTally &t) {
  for (int k = 0; k < 4; ++k) {
    const uint8_t type = replyType(reply, k);
    if (type == 0) ++t.lost;
    if (type >= 3 && type <= 7) ++t.reports[type];
    if (type == 3) {
      for (int o = 1; o < 15; o += 2) t.saturatedProximity += int16At(reply, k, o) >= 2900;
    }
    if (type == 4) {
      for (int g = 0; g < 4; ++g) {
        const int v = int16At(reply, k, 3 + 2 * g);
        t.darkGround += v > 0 && v < 300;
        t.voidGround += v == 0;
      }
    }
  }
}

uint64_t pathFingerprint(const sim::World &world) {
  Fnv f;
  for (const sim::SimRobot &r : world.robots()) {
    f.add(r.path().size());
    for (const sim::Vec2 &p : r.path()) {
      f.add(p.x);
      f.add(p.y);
    }
  }
  return f.h;
}

// Recorded from the simulator with its all-pairs sensing and collision tests.
// The last bits of a pose depend on the maths library's sin, cos and hypot:
// recorded on Debian 12, x86-64.
constexpr PhaseFingerprint kRecorded[kPhases] = {
    {0xd7ac84356214a8bdull, 0x2d273df35e00689eull}, {0x85ef053cfd3321fcull, 0xfa146ebfa2b42d05ull},
    {0xaeaace9dd4d15f26ull, 0xa0913697351deff2ull}, {0x5a948217f6d8b516ull, 0x7948556015e64dc5ull},
    {0x8c934ec81187a5bfull, 0x1d86568d07198782ull}, {0x85690215c5b45861ull, 0xf05a4a4cf0e5a1b3ull},
    {0xeeb60d523b6232b3ull, 0xd7974399bb28f261ull}, {0xeb9bffd41e6e257aull, 0x3c4ea9e721b4b7e3ull},
};
constexpr uint64_t kRecordedPaths = 0xe349167dc5c17b24ull;
constexpr uint64_t kRecordedLongPaths = 0xce35852eda810100ull;

}  // namespace

TEST(RecordedRun, CrowdedSceneGivesTheRecordedReadingsAndPoses) {
  sim::World world(crowdedScene());
  sim::BaseStation station(world, lossySetup());
  RunTally t;
  int exchange = 0;
  for (int phase = 0; phase < kPhases; ++phase) {
    Fnv replies;
    for (int i = 0; i < kExchangesPerPhase; ++i, ++exchange) {
      const int group = exchange % kGroups;
      const Packet command =
          commandPacket({commandFor(4 * group, phase), commandFor(4 * group + 1, phase),
                         commandFor(4 * group + 2, phase), commandFor(4 * group + 3, phase)});
      Packet reply{};
      station.exchange(command, reply, elapsedBefore(exchange));
      for (uint8_t b : reply) replies.add(b, 1);
      tally(reply, t);
    }
    Fnv poses;
    for (const sim::SimRobot &r : world.robots()) {
      poses.add(r.address(), 2);
      poses.add(r.pose().position.x);
      poses.add(r.pose().position.y);
      poses.add(r.pose().heading);
    }
    EXPECT_EQ((PhaseFingerprint{replies.h, poses.h}), kRecorded[phase]) << "phase " << phase;
  }
  const uint64_t paths = pathFingerprint(world);
  EXPECT_EQ(paths, kRecordedPaths) << std::hex << "0x" << paths;

  EXPECT_EQ(static_cast<int>(world.robots().size()), kRobots) << "the joining robots found room";
  EXPECT_GT(t.lost, 1000);
  for (int type = 3; type <= 7; ++type) EXPECT_GT(t.reports[type], 200) << "type " << type;
  EXPECT_GT(t.saturatedProximity, 50) << "robots close to walls and to one another";
  EXPECT_GT(t.darkGround, 20) << "robots over the lines";
  EXPECT_GT(t.voidGround, 20) << "robots at the edge";
}

// Long enough that the path record fills up and is thinned to half its detail.
TEST(RecordedRun, LongRunThinsThePathsAsRecorded) {
  // Four robots driving circles apart from one another, for minutes.
  sim::WorldSetup setup;
  setup.arena = crowdedScene().arena;
  setup.arena.extraWalls.clear();
  setup.robots = {{addressOf(0), 300, 200, 0},
                  {addressOf(1), 1000, 300, 0},
                  {addressOf(2), 300, 850, 0},
                  {addressOf(3), 1300, 150, 0}};
  setup.join = false;
  sim::World world(std::move(setup));
  sim::BaseStation station(world, {});
  constexpr int64_t kSecond = 1000000;
  const int exchanges = static_cast<int>(sim::kMaxPathPoints * sim::kPathSampleUs / kSecond) + 60;
  const Packet command =
      commandPacket({{.address = addressOf(0), .left = 60, .right = 90, .firstFlags = 0x40},
                     {.address = addressOf(1), .left = 100, .right = 127},
                     {.address = addressOf(2), .left = 90, .right = 60, .firstFlags = 0xC0},
                     {.address = addressOf(3), .left = 50, .right = 127, .firstFlags = 0x40}});
  for (int i = 0; i < exchanges; ++i) {
    Packet reply{};
    station.exchange(command, reply, kSecond);
  }
  for (const sim::SimRobot &r : world.robots()) {
    EXPECT_GT(static_cast<int>(r.path().size()), sim::kMaxPathPoints / 2) << r.address();
    EXPECT_LT(static_cast<int>(r.path().size()), sim::kMaxPathPoints) << r.address();
    EXPECT_EQ(r.path().front().x, r.startPose().position.x) << "the start stays in the record";
  }
  const uint64_t paths = pathFingerprint(world);
  EXPECT_EQ(paths, kRecordedLongPaths) << std::hex << "0x" << paths;
}
