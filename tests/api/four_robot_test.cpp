// The four-robot functions on the same table, with the link down: always
// robot indices 0 to 3, whatever the count of robots in use.
#include "api-fixture.h"

namespace apitest {
namespace {

// An address's position here is its robot index, once useRobots has stored the list.
const std::vector<int> kFour = {0x0710, 0x0711, 0x0712, 0x0713};

// The array is non-const because these functions limit it in place.
struct LedSetter4 {
  const char *name;
  void (*set)(unsigned char *);
  int offset;
};

TEST_F(Api, LedFourFormsLimitTheCallersArrayInPlace) {
  const LedSetter4 setters[] = {
      {"setRed4", setRed4, kRed}, {"setGreen4", setGreen4, kGreen}, {"setBlue4", setBlue4, kBlue}};
  for (const LedSetter4 &s : setters) {
    useRobots(kFour);
    // Two values above the limit, one on it and one below.
    std::array<unsigned char, 4> values = {150, 20, 100, 101};
    s.set(values.data());
    EXPECT_EQ(values, (std::array<unsigned char, 4>{100, 20, 100, 100})) << s.name;
    const Packet p = exchange();
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(slotByte(p, k, s.offset), values[static_cast<size_t>(k)]) << s.name << " " << k;
    }
  }
}

TEST_F(Api, FourFormsActOnIndicesZeroToThreeAfterTheTableShrank) {
  useRobots(kFour);
  std::array<ReplySlot, 4> grounds;
  for (int k = 0; k < 4; ++k) {
    // The first field of a type 4 report is proximity sensor 4, so the ground values start at the
    // second; robot 2 gets 20 to 23.
    grounds[static_cast<size_t>(k)] = report(4, {0, 10 * k, 10 * k + 1, 10 * k + 2, 10 * k + 3});
  }
  exchangeWith(grounds);
  const unsigned char flags[2] = {0, 0};
  // Sending to a single address leaves that robot alone in use, which is how the table shrinks
  // here.
  ASSERT_EQ(sendMessageToRobot(kFour[0], 0, 0, 0, flags, 0, 0, 0, 1000), 1);
  ASSERT_EQ(getIdFromAddress(kFour[1]), -1) << "one robot in use";

  std::array<int, 17> dst;
  dst.fill(-7);
  getAllGround4(dst.data());
  // Four values per robot: i = 6 is robot 1, sensor 2, and reads 2 + 10 = 12. The seventeenth
  // element guards the end of the block.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(dst[static_cast<size_t>(i)], i % 4 + 10 * (i / 4)) << i;
  EXPECT_EQ(dst[16], -7);

  std::array<unsigned char, 4> red = {1, 2, 3, 4};
  const std::array<signed char, 4> left = {1, 2, 3, 4};
  const std::array<signed char, 4> right = {-1, -2, -3, -4};
  setRed4(red.data());
  setLeftSpeed4(left.data());
  setRightSpeed4(right.data());
  calibrateSensors4();
  EXPECT_EQ(slotByte(exchange(), 1, kRed), 0) << "robot 1 is not in use: a zero entry goes out";
  // Back in use, entries 1 to 3 go out with what the four forms stored.
  setRobotAddresses(kFour.data(), 4);
  const Packet p = exchange();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(slotByte(p, k, kRed), k + 1) << "robot " << k;
    // Left speeds are positive and carry the top bit; right speeds are negative, so their bytes
    // are the bare magnitude.
    EXPECT_EQ(slotByte(p, k, kLeftSpeed), 0x80 + k + 1) << "robot " << k;
    EXPECT_EQ(slotByte(p, k, kRightSpeed), k + 1) << "robot " << k;
    EXPECT_EQ(slotByte(p, k, kFirstFlags) & 0x10, 0x10) << "robot " << k;
  }
}

TEST_F(Api, ResetTxFlagStartsDeliveryAfresh) {
  useRobots(kFour);
  exchange();
  exchange();
  ASSERT_EQ(messageIsSent(kFour[2]), 1);
  resetTxFlag(kFour[2]);
  EXPECT_EQ(messageIsSent(kFour[2]), 0);
  EXPECT_EQ(messageIsSent(kFour[1]), 1) << "only that robot";
  // One exchange after the reset is not enough; the second one turns the answer to 1.
  exchange();
  EXPECT_EQ(messageIsSent(kFour[2]), 0);
  exchange();
  EXPECT_EQ(messageIsSent(kFour[2]), 1);

  resetTxFlag(0x07FF);
  for (int a : kFour) EXPECT_EQ(messageIsSent(a), 1) << "an absent address changes nothing";
}

}  // namespace
}  // namespace apitest
