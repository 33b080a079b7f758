// The packet layouts byte for byte, against byte arrays written out by hand.
#include "packets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "reply-fields.h"
#include "robot-table.h"

namespace {

using Slot = std::array<uint8_t, kCommandSlotBytes>;
using Reply = std::array<uint8_t, kReplySlotBytes>;

// The 0xAA fill makes a byte that buildCommandSlot leaves alone stand out in the comparison; after
// a zero fill it would pass for one of the many zero bytes the layouts expect.
Slot build(const RobotCommand &cmd) {
  Slot slot;
  slot.fill(0xAA);  // every byte must be written
  buildCommandSlot(cmd, slot);
  return slot;
}

// One robot's reply state, read from its table entry field by field.
struct Sensors {
  int32_t prox[8], proxAmbient[8];
  int32_t ground[4], groundAmbient[4];
  int32_t accX, accY, accZ;
  uint32_t batteryAdc;
  uint8_t flagsRX, tvRemote, selector;
  int32_t theta, xPos, yPos;
  int32_t leftSteps, rightSteps;
  // Comparing every member lets one EXPECT_EQ check both the fields a report sets and those it
  // must leave alone. A member added here also needs a line in sentinels() and transfer(), or it
  // stays zero on both sides and tests nothing.
  bool operator==(const Sensors &) const = default;
};

// The neighbours, 6 and 8, are written and read too, so this must not be the first or last entry
// of the table.
constexpr int kRobot = 7;  // any entry: the decoder writes only the one it is given

// Every field a distinct value, so that a write to the wrong field shows.
Sensors sentinels() {
  Sensors s{};
  for (int j = 0; j < 8; ++j) s.prox[j] = 1000 + j, s.proxAmbient[j] = 2000 + j;
  for (int j = 0; j < 4; ++j) s.ground[j] = 3000 + j, s.groundAmbient[j] = 4000 + j;
  s.accX = 5001, s.accY = 5002, s.accZ = 5003, s.batteryAdc = 5004;
  s.flagsRX = 0x51, s.tvRemote = 0x52, s.selector = 0x53;
  s.theta = 6001, s.xPos = 6002, s.yPos = 6003, s.leftSteps = 6004, s.rightSteps = 6005;
  return s;
}

// Writes s into robot i's entry (ToTable) or reads it back.
template <bool ToTable, class S>
void transfer(S &s, int i) {
  auto move = [](auto &value, auto &field) {
    if constexpr (ToTable)
      field.store(value);
    else
      value = field.load();
  };
  // Each robot's eight readings lie side by side: robot 7 has 56 to 63, with its sensor 4 at 60.
  // An index just outside that block lands in robot 6 or 8, where decode() notices it.
  for (int j = 0; j < 8; ++j) move(s.prox[j], proxValue[8 * i + j]);
  for (int j = 0; j < 8; ++j) move(s.proxAmbient[j], proxAmbientValue[8 * i + j]);
  for (int j = 0; j < 4; ++j) move(s.ground[j], groundValue[4 * i + j]);
  for (int j = 0; j < 4; ++j) move(s.groundAmbient[j], groundAmbientValue[4 * i + j]);
  move(s.accX, accX[i]), move(s.accY, accY[i]), move(s.accZ, accZ[i]);
  move(s.batteryAdc, batteryAdc[i]);
  move(s.flagsRX, flagsRX[i]), move(s.tvRemote, tvRemote[i]), move(s.selector, selector[i]);
  move(s.theta, robTheta[i]), move(s.xPos, robXPos[i]), move(s.yPos, robYPos[i]);
  move(s.leftSteps, leftMotSteps[i]), move(s.rightSteps, rightMotSteps[i]);
}

// Robot kRobot and its neighbours with the sentinels, then this reply slot
// decoded into kRobot; the neighbours must stay as they were.
Sensors decode(const Reply &reply) {
  Sensors s = sentinels();
  // The table outlives each call, so the sentinels are stored anew every time; otherwise values
  // from an earlier case in a loop would still be there.
  for (int i : {kRobot - 1, kRobot, kRobot + 1}) transfer<true>(s, i);
  decodeReport(reply, kRobot);
  Sensors after{};
  for (int i : {kRobot - 1, kRobot + 1}) {
    transfer<false>(after, i);
    EXPECT_EQ(after, sentinels()) << "robot " << i;
  }
  transfer<false>(after, kRobot);
  return after;
}

// Bit 7 is set for zero and forward, the low seven bits hold the magnitude: 30 gives 0x80 + 0x1E =
// 0x9E, -30 gives plain 0x1E. The magnitude 128 of -128 does not fit in seven bits, and 0x00 is
// expected for it.
TEST(SpeedByte, EncodesDirectionBitAndMagnitude) {
  const std::vector<std::pair<int, uint8_t>> cases = {
      {0, 0x80},  {1, 0x81},   {30, 0x9E},   {100, 0xE4},  {127, 0xFF},
      {-1, 0x01}, {-30, 0x1E}, {-100, 0x64}, {-127, 0x7F}, {-128, 0x00},
  };
  for (auto [v, byte] : cases) EXPECT_EQ(speed(static_cast<int8_t>(v)), byte) << "v=" << v;
}

TEST(CommandSlot, AllZeroRobotInNormalForm) {
  EXPECT_EQ(build(RobotCommand{}),
            (Slot{0x00, 0x00, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00}));
}

TEST(CommandSlot, NormalFormFieldOrder) {
  RobotCommand c{};
  c.address = 0x1234;
  c.red = 11, c.green = 22, c.blue = 33;
  c.firstFlags = 0x43, c.secondFlags = 0x01;
  c.rightSpeed = 30, c.leftSpeed = -30;
  c.smallLeds = 0x0F;
  // red, blue, green; right wheel before left.
  EXPECT_EQ(build(c), (Slot{11, 33, 22, 0x43, 0x9E, 0x1E, 0x0F, 0x01, 0, 0, 0, 0, 0, 0x12, 0x34}));
}

// The address goes out high byte first in bytes 13 and 14. The upper half of 0x7ABC1234 is
// dropped, and -1, all ones in two's complement, leaves 0xFF in both.
TEST(CommandSlot, AddressCarriesOnlyItsLow16Bits) {
  RobotCommand c{};
  c.address = 0x7ABC1234;
  const Slot s = build(c);
  EXPECT_EQ(s[13], 0x12);
  EXPECT_EQ(s[14], 0x34);
  c.address = -1;
  EXPECT_EQ(build(c)[13], 0xFF);
  EXPECT_EQ(build(c)[14], 0xFF);
}

// The speed bytes are 0x00 here, not the 0x80 that speed 0 has in normal form, so sleeping is not
// just the normal form with its values cleared.
TEST(CommandSlot, SleepingFormSendsOnlyFirstFlagsAndAddress) {
  RobotCommand c{};
  c.address = 0x0102;
  c.red = 50, c.green = 60, c.blue = 70, c.leftSpeed = 20, c.rightSpeed = 20;
  c.smallLeds = 0xFF, c.secondFlags = 0x01;
  c.firstFlags = 0x08;
  c.sleepEnabled = 1;
  EXPECT_EQ(build(c), (Slot{0, 0, 0, 0x08, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02}));
  // Only the value 1 selects the sleeping form.
  c.sleepEnabled = 2;
  EXPECT_EQ(build(c), (Slot{50, 70, 60, 0x08, 0x94, 0x94, 0xFF, 0x01, 0, 0, 0, 0, 0, 0x01, 0x02}));
}

// 0x38 0xFF is 0xFF38, or 65336 - 65536 = -200. The pair 0x80 0x01 settles the byte order: 0x0180
// is 384, while reading the high byte first would give -32767.
TEST(FieldEncoding, Int16AndInt32LowByteFirst) {
  const std::vector<std::pair<std::array<uint8_t, 2>, int32_t>> int16Cases = {
      {{0xC8, 0x00}, 200},   {{0x38, 0xFF}, -200},   {{0x80, 0x01}, 384},
      {{0xFF, 0x7F}, 32767}, {{0x00, 0x80}, -32768},
  };
  for (auto &[bytes, v] : int16Cases) EXPECT_EQ(readInt16(bytes.data()), v);
  const std::vector<std::pair<std::array<uint8_t, 4>, int32_t>> int32Cases = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {{0x05, 0x01, 0x00, 0x00}, 261},
      {{0x78, 0x56, 0x34, 0x12}, 0x12345678},
  };
  for (auto &[bytes, v] : int32Cases) EXPECT_EQ(readInt32(bytes.data()), v);
}

// Two-byte values start at offsets 1 to 13 and flagsRX is the last byte. Sensor 4 has no place in
// this type, so the value at offset 9 belongs to sensor 5; sensor 4 comes in type 4.
TEST(ReplySlot, ProximityReport) {
  const Reply r = {3,    0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04,
                   0x00, 0x06, 0x00, 0x07, 0x00, 0x38, 0xFF, 0x05};
  Sensors want = sentinels();
  want.prox[0] = 1, want.prox[1] = 2, want.prox[2] = 3, want.prox[3] = 4;
  want.prox[5] = 6, want.prox[6] = 7, want.prox[7] = -200;
  want.flagsRX = 0x05;
  EXPECT_EQ(decode(r), want);  // prox[4] untouched
}

TEST(ReplySlot, GroundReport) {
  const Reply r = {4,    0xC8, 0x00, 0x0A, 0x00, 0x0B, 0x00, 0x0C,
                   0x00, 0x0D, 0x00, 0x38, 0xFF, 0x80, 0x01, 0x21};
  Sensors want = sentinels();
  want.prox[4] = 200;
  want.ground[0] = 10, want.ground[1] = 11, want.ground[2] = 12, want.ground[3] = 13;
  want.accX = -200, want.accY = 384;
  want.tvRemote = 0x21;
  EXPECT_EQ(decode(r), want);
}

TEST(ReplySlot, AmbientProximityReport) {
  const Reply r = {5,    0x10, 0x00, 0x11, 0x00, 0x12, 0x00, 0x13,
                   0x00, 0x15, 0x00, 0x16, 0x00, 0x17, 0x00, 0x07};
  Sensors want = sentinels();
  want.proxAmbient[0] = 0x10, want.proxAmbient[1] = 0x11, want.proxAmbient[2] = 0x12;
  want.proxAmbient[3] = 0x13, want.proxAmbient[5] = 0x15, want.proxAmbient[6] = 0x16;
  want.proxAmbient[7] = 0x17;
  want.selector = 0x07;
  EXPECT_EQ(decode(r), want);
}

TEST(ReplySlot, AmbientGroundReportIgnoresLastByte) {
  const Reply r = {6,    0x14, 0x00, 0x20, 0x00, 0x21, 0x00, 0x22,
                   0x00, 0x23, 0x00, 0x80, 0x01, 0xA6, 0x03, 0xEE};
  Sensors want = sentinels();
  want.proxAmbient[4] = 0x14;
  want.groundAmbient[0] = 0x20, want.groundAmbient[1] = 0x21;
  want.groundAmbient[2] = 0x22, want.groundAmbient[3] = 0x23;
  want.accZ = 384;
  want.batteryAdc = 934;
  EXPECT_EQ(decode(r), want);  // flags, tv, selector untouched
}

TEST(ReplySlot, OdometryReport) {
  // Theta traced: 0xFFF1 is -15 and gives -1, where rounding down would give -2; 0x0389 is 905 and
  // gives 90; 0xFFFB is -5 and gives 0; 0x010E is 270 and gives 27.
  struct Case {
    uint8_t thetaLow, thetaHigh;
    int32_t theta;
  };
  // The orientation int16 divided by 10, truncated toward zero.
  for (const Case &c :
       {Case{0xF1, 0xFF, -1}, Case{0x89, 0x03, 90}, Case{0xFB, 0xFF, 0}, Case{0x0E, 0x01, 27}}) {
    const Reply r = {7,    0xFF,       0xFF,        0xFF, 0xFF, 0x05, 0x01, 0x00,
                     0x00, c.thetaLow, c.thetaHigh, 0x64, 0x00, 0x9C, 0xFF, 0xEE};
    Sensors want = sentinels();
    want.leftSteps = -1, want.rightSteps = 261;
    want.theta = c.theta, want.xPos = 100, want.yPos = -100;
    EXPECT_EQ(decode(r), want) << "theta " << c.theta;
  }
}

TEST(ReplySlot, LostAndUnknownTypesChangeNothing) {
  for (int type : {0, 1, 2, 8, 9, 200, 255}) {
    Reply r;
    // This filling yields no sentinel value, so a field decoded from it would show.
    r.fill(0x5A);
    r[0] = static_cast<uint8_t>(type);
    EXPECT_EQ(decode(r), sentinels()) << "type " << type;
    // For these types isReport() depends only on being 3 or more: 8, 9, 200 and 255 pass although
    // the decoder takes nothing from them.
    EXPECT_EQ(isReport(r), type >= 3) << "type " << type;
  }
}

}  // namespace
