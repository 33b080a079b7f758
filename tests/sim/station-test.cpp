// The simulated base station's answers, packet by packet: which slot answers
// which robot, the report rotation, lost replies, and the report layouts.
#include <gtest/gtest.h>

#include <vector>

#include "case-name.h"
#include "radio-format.h"
#include "station-fixture.h"

using namespace simtest;

namespace {

// Command packets go through a Station and the replies are checked byte by byte. A command has
// four slots, each addressing one robot; the reply has four 16-byte slots in the same order, each
// starting with a report type, or all zero when no report came back. An addressed robot sends
// types 3 to 7 in turn, so a test that needs one of each runs at least five exchanges and fetches
// them with latest(). The fixture advances the world by 4 ms per exchange unless told otherwise,
// which fixes the distances expected below.
constexpr uint16_t kA = 0x0102, kB = 0x0BB9, kC = 0x2001;

sim::WorldSetup threeRobots(bool join = false) {
  return setupWith(openTable(), {{kA, 1000, 1000, 0}, {kB, 1000, 600, 0}, {kC, 600, 1000, 0}},
                   join);
}

}  // namespace

// The packet is written out by hand so that the byte layout is checked without commandPacket. It
// has a lead byte, four slots of 15 bytes and three closing bytes, 64 in all. The last two bytes
// of a slot are the address, high byte first; swapped, 0x0102 would be 0x0201 and find no robot.
TEST(StationPackets, HandWrittenPacketIsAnsweredSlotBySlot) {
  Station st(threeRobots());
  // Slot 0: robot 0x0102 at rest, red LED 50; slot 1: robot 0x0BB9 driving
  // forward at 30 on both wheels; slot 2: no robot at 0x7777; slot 3: 0x2001.
  // clang-format off
  const Packet command = {
      0x27,
      0x32, 0x00, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02,
      0x00, 0x00, 0x00, 0x00, 0x9E, 0x9E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0xB9,
      0x00, 0x00, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x77, 0x77,
      0x00, 0x00, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01,
      0x00, 0x00, 0x00};
  // clang-format on
  const Packet first = st.exchange(command);
  EXPECT_EQ(replyType(first, 0), 3);
  EXPECT_EQ(replyType(first, 1), 3);
  EXPECT_EQ(replyType(first, 2), 0);
  EXPECT_EQ(replyType(first, 3), 3);
  // Reply slot 2 starts at byte 2 x 16 = 32.
  for (int o = 0; o < 16; ++o) EXPECT_EQ(first[32 + o], 0) << "lost slot byte " << o;
  EXPECT_EQ(st.robot(kA).command().red, 0x32);
  EXPECT_EQ(st.robot(kB).command().leftSpeed, 30);
  EXPECT_EQ(st.robot(kB).command().rightSpeed, 30);

  // Four more exchanges complete the rotation; the odometry report of slot 1
  // shows robot 0x0BB9 moving, those of slots 0 and 3 robots standing still.
  std::vector<uint8_t> types;
  // The first exchange already took type 3, so the next four give 4 to 7.
  for (int i = 0; i < 4; ++i) types.push_back(replyType(st.exchange(command), 1));
  EXPECT_EQ(types, (std::vector<uint8_t>{4, 5, 6, 7}));
  const Packet &odometry = st.latest(1, 7);
  EXPECT_GT(int32At(odometry, 1, 1), 0);
  // The step counts of the two wheels are at offsets 1 and 5; equal speeds must give equal counts.
  EXPECT_EQ(int32At(odometry, 1, 1), int32At(odometry, 1, 5));
  EXPECT_EQ(int32At(st.latest(0, 7), 0, 1), 0);
  EXPECT_EQ(int32At(st.latest(3, 7), 3, 5), 0);
}

TEST(StationPackets, EachRobotKeepsItsOwnRotation) {
  Station st(threeRobots());
  const Packet both = commandPacket({{.address = kA}, {.address = kB}});
  const Packet onlyA = commandPacket({{.address = kA}, {.address = 0x7777}});
  std::vector<uint8_t> a, b;
  for (int i = 0; i < 6; ++i) {
    // In odd rounds the absent 0x7777 takes slot 1, so kB is not addressed. Its rotation must wait
    // meanwhile: from rounds 0, 2 and 4 it gives 3, 4, 5, where a counter shared by the station
    // would skip types.
    const Packet r = st.exchange(i % 2 == 0 ? both : onlyA);
    a.push_back(replyType(r, 0));
    if (i % 2 == 0) b.push_back(replyType(r, 1));
  }
  EXPECT_EQ(a, (std::vector<uint8_t>{3, 4, 5, 6, 7, 3}));
  EXPECT_EQ(b, (std::vector<uint8_t>{3, 4, 5}));
}

TEST(StationPackets, PacketWithoutLeadByteGetsFourLostReplies) {
  Station st(threeRobots());
  Packet command = commandPacket({{.address = kA, .left = 50, .right = 50}, {.address = kB}});
  command[0] = 0x00;
  const Packet r = st.run(command, 10);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(replyType(r, k), 0);
  // Ten packets asked for speed 50, so a speed still at 0 shows that the whole packet was ignored,
  // not just left unanswered.
  EXPECT_EQ(st.robot(kA).command().leftSpeed, 0) << "a packet without lead byte commanded";
}

// The fixture fills the reply with 0xEE before each exchange, so a zero here was written by the
// station and is not left over.
TEST(StationPackets, WholeReplyPacketIsWritten) {
  Station st(threeRobots());
  const Packet r = st.exchange(commandPacket({{.address = kA}}));
  // Slots 1..3 carry address 0, which never stands in the arena: all zero.
  for (int o = 16; o < 64; ++o) EXPECT_EQ(r[o], 0) << "byte " << o;
}

struct SpeedByteCase {
  uint8_t byte;
  int speed;
};

// The cast is needed because a stream prints a uint8_t as a character.
void PrintTo(const SpeedByteCase &c, std::ostream *os) {
  *os << "byte " << static_cast<int>(c.byte) << " is speed " << c.speed;
}

class SpeedBytes : public ::testing::TestWithParam<SpeedByteCase> {};

TEST_P(SpeedBytes, DecodeToSignedSpeed) {
  EXPECT_EQ(sim::wheelSpeedFromByte(GetParam().byte), GetParam().speed);
}

// The top bit is the direction, set for forward, and the low seven bits are the size: 0xE4 is 128
// + 100, so 100, while 0x64 is -100. This is not two's complement, where 0xFF would be -1 instead
// of 127. Zero has two forms, 0x80 and 0x00.
INSTANTIATE_TEST_SUITE_P(Table, SpeedBytes,
                         ::testing::Values(SpeedByteCase{0x80, 0}, SpeedByteCase{0x81, 1},
                                           SpeedByteCase{0x9E, 30}, SpeedByteCase{0xE4, 100},
                                           SpeedByteCase{0xFF, 127}, SpeedByteCase{0x01, -1},
                                           SpeedByteCase{0x1E, -30}, SpeedByteCase{0x64, -100},
                                           SpeedByteCase{0x7F, -127}, SpeedByteCase{0x00, 0}),
                         [](const ::testing::TestParamInfo<SpeedByteCase> &c) {
                           return "byte" + std::to_string(c.param.byte);
                         });

TEST(StationPackets, ReportLayoutsCarryEachFieldAtItsOffset) {
  // Robot at rest, selector 9, drives 40/40 for 4 s; then every report type
  // is checked field by field.
  sim::WorldSetup setup = setupWith(openTable(), {{kA, 1000, 1000, 0, 9}});
  Station st(std::move(setup));
  // 1000 exchanges of 4 ms make the 4 s that the step, distance and drain figures below rest on;
  // changing the count or the step length changes them all.
  st.run(commandPacket({{.address = kA, .left = 40, .right = 40}}), 1000);
  st.run(commandPacket({{.address = kA}}), 5);  // stopped: one report of each type after it

  const Packet &prox = st.latest(0, 3);
  const Packet &ground = st.latest(0, 4);
  const Packet &ambient = st.latest(0, 5);
  const Packet &ambientGround = st.latest(0, 6);
  const Packet &odometry = st.latest(0, 7);
  const sim::SimRobot &r = st.robot(kA);
  // Nothing near: proximity is the sensor's offset with a little noise.
  for (int s = 0; s < 8; ++s) {
    // Seven 16-bit values fill bytes 1 to 14 of a report, so the eighth sensor, number 4, travels
    // at offset 1 of the ground report. The ambient values are split the same way.
    const int v = s == 4 ? int16At(ground, 0, 1) : int16At(prox, 0, sensorOffsetInSevens(s));
    EXPECT_NEAR(v, r.proximityOffset(s), sim::kProximityNoise) << "sensor " << s;
    const int a =
        s == 4 ? int16At(ambientGround, 0, 1) : int16At(ambient, 0, sensorOffsetInSevens(s));
    EXPECT_NEAR(a, sim::kAmbientLevel, sim::kAmbientNoise) << "ambient " << s;
  }
  EXPECT_EQ(prox[15], 0) << "status bits";
  for (int g = 0; g < 4; ++g) {
    // The four ground values are at offsets 3, 5, 7 and 9, between sensor 4 and the acceleration.
    EXPECT_NEAR(int16At(ground, 0, 3 + 2 * g), sim::kGroundLight, sim::kGroundNoise);
    EXPECT_NEAR(int16At(ambientGround, 0, 3 + 2 * g), sim::kGroundAmbientLevel,
                sim::kGroundAmbientNoise);
  }
  EXPECT_EQ(int16At(ground, 0, 11), 0) << "accX";
  EXPECT_EQ(int16At(ground, 0, 13), 0) << "accY";
  EXPECT_EQ(ground[15], 0) << "TV remote";
  EXPECT_EQ(ambient[15], 9) << "selector";
  EXPECT_EQ(int16At(ambientGround, 0, 11), sim::kAccOneG) << "accZ";
  // 4 s at 40 + 40 units: 0.077 counts of drain.
  EXPECT_EQ(ambientGround[13], 0xC0);
  // Low byte first, 0xC0 and 0x03 make 0x03C0, which is 960.
  EXPECT_EQ(ambientGround[14], 0x03);
  // 40 units x 10 steps/s x 4 s = 1600 steps = 200 mm; heading 0.
  const uint8_t expectedOdometry[16] = {7,    0x40, 0x06, 0x00, 0x00, 0x40, 0x06, 0x00,
                                        0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x00};
  // Odometry has no noise, so the bytes must match exactly. 1600 is 0x0640, sent as 40 06 00 00,
  // and x is 200 (0xC8) although the robot started at 1000: the position counts from the start
  // pose.
  for (int o = 0; o < 16; ++o) EXPECT_EQ(odometry[o], expectedOdometry[o]) << "odometry byte " << o;
}

TEST(StationPackets, NegativeOdometryAndStepsAreTwosComplement) {
  Station st(setupWith(openTable(), {{kA, 1000, 1000, 0}}));
  // 100 units x 10 steps/s x 2 s make 2000 steps, and at 8 steps per millimetre 250 mm.
  st.run(commandPacket({{.address = kA, .left = -100, .right = -100}}), 500);  // 2 s back
  st.run(commandPacket({{.address = kA}}), 5);
  const Packet &o = st.latest(0, 7);
  // -2000 steps = 0xFFFFF830, x = -250 mm = 0xFF06.
  EXPECT_EQ(o[1], 0x30);
  EXPECT_EQ(o[2], 0xF8);
  EXPECT_EQ(o[3], 0xFF);
  EXPECT_EQ(o[4], 0xFF);
  EXPECT_EQ(int32At(o, 0, 5), -2000);
  EXPECT_EQ(o[11], 0x06);
  EXPECT_EQ(o[12], 0xFF);
}

TEST(StationPackets, AbsentAddressNeverGetsAReport) {
  Station st(threeRobots(/*join=*/false));
  for (int i = 0; i < 200; ++i) {
    const Packet r = st.exchange(commandPacket({{.address = kA}, {.address = 0x4444}}));
    ASSERT_EQ(replyType(r, 1), 0) << "exchange " << i;
    // The robot that is present must answer in the same packet; this shows that the silence in
    // slot 1 belongs to the address and not to a lost packet.
    ASSERT_GE(replyType(r, 0), 3);
  }
  EXPECT_EQ(st.world().find(0x4444), nullptr);
}

// A joining robot answers the very packet that first names it. Address 0 must stay out because
// commandPacket leaves it in unused slots, which would otherwise put a robot on the table.
TEST(StationPackets, NewAddressJoinsButAddressZeroNever) {
  Station st(threeRobots(/*join=*/true));
  const Packet r = st.exchange(commandPacket({{.address = 0x4444}, {.address = 0}}));
  EXPECT_EQ(replyType(r, 0), 3);
  EXPECT_EQ(replyType(r, 1), 0);
  EXPECT_NE(st.world().find(0x4444), nullptr);
  EXPECT_EQ(st.world().find(0), nullptr);
}

TEST(StationPackets, SameSeedGivesTheSameReplies) {
  auto replies = [](uint64_t seed) {
    // Every call builds a new Station, so nothing carries over between runs. The 20 percent loss
    // and the joining 0x5555 bring in more that depends on the seed than sensor noise alone.
    Station st(setupWith(openTable(), {{kA, 1000, 1000, 0}}, true, seed),
               sim::LinkSetup{.lossPercent = 20, .robotLoss = {}});
    std::vector<Packet> out;
    for (int i = 0; i < 100; ++i) {
      out.push_back(st.exchange(
          commandPacket({{.address = kA, .left = 20, .right = 30}, {.address = 0x5555}})));
    }
    return out;
  };
  EXPECT_EQ(replies(11), replies(11));
  EXPECT_NE(replies(11), replies(12));
}
