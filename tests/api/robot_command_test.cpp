// The command the table holds for a robot, read back with getRobotCommand:
// what the setters stored, what the next packet carries, and a field changed
// with the rest given back as it stands.
#include <cstring>

#include "api-fixture.h"

namespace apitest {
namespace {

// Reads a robot's stored command through getRobotCommand and compares it with what the setters
// were given and with the bytes of the next packet. commandOf() fetches the command and giveBack()
// stores one whole, so a test can change one field and return the rest. The size field has to be
// set before the call, because the library writes no more than that size allows.
QuiboRobotCommand commandOf(int robotAddr) {
  QuiboRobotCommand c{};
  c.size = sizeof c;
  EXPECT_EQ(getRobotCommand(robotAddr, &c), 0);
  return c;
}

// Goes through setCompletePacket because it stores colours as they are; setRed would turn a stored
// 200 into 100.
void giveBack(int robotAddr, const QuiboRobotCommand &c) {
  setCompletePacket(robotAddr, c.red, c.green, c.blue, c.flags, c.leftSpeed, c.rightSpeed,
                    c.smallLeds);
}

TEST_F(Api, RobotCommandReadsWhatTheSettersStored) {
  constexpr int kAddr = 0x0A10;
  useRobots({0x0A0F, kAddr});
  const unsigned char flags[2] = {0xC3, 0x81};
  setCompletePacket(kAddr, 200, 101, 255, flags, -128, 127, 0x3C);
  QuiboRobotCommand c = commandOf(kAddr);
  EXPECT_EQ(c.size, sizeof c) << "the caller's size stays";
  EXPECT_EQ(c.red, 200) << "stored unchanged, as setCompletePacket stores it";
  EXPECT_EQ(c.green, 101);
  EXPECT_EQ(c.blue, 255);
  EXPECT_EQ(c.flags[0], 0xC3);
  EXPECT_EQ(c.flags[1], 0x81);
  EXPECT_EQ(c.leftSpeed, -128);
  EXPECT_EQ(c.rightSpeed, 127);
  EXPECT_EQ(c.smallLeds, 0x3C);

  setRed(kAddr, 150);
  setLeftSpeed(kAddr, -5);
  setSmallLed(kAddr, 0, 1);
  disableObstacleAvoidance(kAddr);
  c = commandOf(kAddr);
  EXPECT_EQ(c.red, 100);
  EXPECT_EQ(c.leftSpeed, -5);
  // Each setter touches its own bits: LED 0 turns 0x3C into 0x3D, and obstacle avoidance off
  // clears 0x40, so 0xC3 becomes 0x83.
  EXPECT_EQ(c.smallLeds, 0x3D);
  EXPECT_EQ(c.flags[0], 0x83);
  EXPECT_EQ(commandOf(0x0A0F).red, 0) << "each robot its own";
}

TEST_F(Api, ACalibrationRequestShowsInTheFlagsWhileItGoesOut) {
  constexpr int kAddr = 0x0A20;
  useRobots({kAddr});
  turnOnBackIR(kAddr);
  calibrateSensors(kAddr);
  startOdometryCalibration(kAddr);
  for (int n = 1; n <= 4; ++n) {
    // Read before the exchange, as the command shows what the next packet will carry; read
    // afterwards, it could already be one packet ahead when a request ends.
    const QuiboRobotCommand c = commandOf(kAddr);
    const Packet p = exchange();
    EXPECT_EQ(c.flags[0], slotByte(p, 0, kFirstFlags)) << "packet " << n;
    EXPECT_EQ(c.flags[1], slotByte(p, 0, kSecondFlags)) << "packet " << n;
  }
  EXPECT_EQ(commandOf(kAddr).flags[0], 0x01) << "the request is over, the emitter stays";
  EXPECT_EQ(commandOf(kAddr).flags[1], 0x00);
}

TEST_F(Api, AFieldChangedAndTheRestGivenBackChangesOnlyThatField) {
  constexpr int kAddr = 0x0A30;
  useRobots({kAddr});
  const unsigned char flags[2] = {0x46, 0x00};
  setCompletePacket(kAddr, 10, 20, 30, flags, 40, -50, 0xA5);
  const CommandSlot before = commandSlot(exchange(), 0);
  QuiboRobotCommand c = commandOf(kAddr);
  c.green = 99;
  giveBack(kAddr, c);
  // Comparing the whole slot, with green alone replaced, also catches a speed or flag altered on
  // the round trip.
  CommandSlot expected = before;
  expected[kGreen] = 99;
  EXPECT_EQ(commandSlot(exchange(), 0), expected);
}

TEST_F(Api, RobotCommandOfAnAbsentAddressOrANullStructWritesNothing) {
  useRobots({0x0A40});
  QuiboRobotCommand c;
  // A known pattern in every byte makes any write by the failing call visible to memcmp.
  std::memset(&c, 0xEE, sizeof c);
  c.size = sizeof c;
  const QuiboRobotCommand untouched = c;
  EXPECT_EQ(getRobotCommand(0x0A41, &c), -1);
  EXPECT_EQ(std::memcmp(&c, &untouched, sizeof c), 0);
  EXPECT_EQ(getRobotCommand(0x0A40, nullptr), -1);
}

}  // namespace
}  // namespace apitest
