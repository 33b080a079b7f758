// Complete commands and delivery tracking, with the link down: each exchange
// is run by the test thread.
#include <chrono>
#include <thread>

#include "api-fixture.h"
#include "pause.h"
#include "robot-table.h"

namespace apitest {
namespace {

using Clock = std::chrono::steady_clock;

// One exchange is not enough, since its reply may answer an earlier command. The second delivers
// if its reply type is 3 or above, even one with no report layout, such as 255.
TEST_F(Api, DeliveredAtTheSecondExchangeWhoseReplyIsAReport) {
  constexpr int kAddr = 0x0610;
  for (int type : {3, 4, 5, 6, 7, 8, 255}) {
    // Resets the delivery state, which would otherwise still be 1 from the previous type.
    useRobots({kAddr});
    EXPECT_EQ(messageIsSent(kAddr), 0);
    exchangeWith(0, replyOfType(static_cast<uint8_t>(type)));
    EXPECT_EQ(messageIsSent(kAddr), 0) << "after one exchange, type " << type;
    exchangeWith(0, replyOfType(static_cast<uint8_t>(type)));
    EXPECT_EQ(messageIsSent(kAddr), 1) << "after two exchanges, type " << type;
    exchangeWith(0, replyOfType(0));
    EXPECT_EQ(messageIsSent(kAddr), 1) << "stays delivered until reset";
  }
}

// Types 0 to 2 count as a lost reply. Losing the second one delays delivery but does not start the
// count again: after any number of losses tried here, a single report completes it.
TEST_F(Api, LostReplyInTheSecondExchangeKeepsItUndelivered) {
  constexpr int kAddr = 0x0620;
  for (int lost : {0, 1, 2}) {
    useRobots({kAddr});
    exchangeWith(0, replyOfType(8));
    exchangeWith(0, replyOfType(static_cast<uint8_t>(lost)));
    EXPECT_EQ(messageIsSent(kAddr), 0) << "lost reply of type " << lost;
    exchangeWith(0, replyOfType(static_cast<uint8_t>(lost)));
    EXPECT_EQ(messageIsSent(kAddr), 0) << "lost reply of type " << lost;
    exchangeWith(0, replyOfType(3));
    EXPECT_EQ(messageIsSent(kAddr), 1) << "the next report delivers it";
  }
}

// The robot is delivered beforehand, so a result of 1, timed out, can only come from the reset at
// the start of the wait.
TEST_F(Api, WaitForUpdateWithTimeOutZeroResetsAndTimesOut) {
  constexpr int kAddr = 0x0630;
  useRobots({kAddr});
  exchange();
  exchange();
  ASSERT_EQ(messageIsSent(kAddr), 1);
  EXPECT_EQ(waitForUpdate(kAddr, 0), 1);
  EXPECT_EQ(messageIsSent(kAddr), 0) << "the wait began with a reset";
}

TEST_F(Api, WaitForUpdateOfAnAbsentAddressIsNotDeliveredAtOnce) {
  constexpr int kAddr = 0x0640;
  useRobots({kAddr});
  exchange();
  exchange();
  const auto start = Clock::now();
  // The time-out is in microseconds, so this one is ten seconds; returning within five shows that
  // the call did not wait it out.
  EXPECT_EQ(waitForUpdate(0x06FF, 10'000'000), 1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "well before its time-out";
  EXPECT_EQ(messageIsSent(0x06FF), -1);
  EXPECT_EQ(messageIsSent(kAddr), 1) << "no other robot is reset";
}

// With no thread to run exchanges, delivery cannot happen and the call uses up its whole time-out
// of 200 ms. The message is stored all the same, at index 0 as the only robot in use.
TEST_F(Api, SendMessageToRobotWithTheLinkDownTimesOutAndLeavesOneRobot) {
  constexpr int kAddr = 0x0650;
  useRobots({0x0660, 0x0661, 0x0662, 0x0663});
  const unsigned char flags[2] = {0x42, 0x01};
  const auto start = Clock::now();
  EXPECT_EQ(sendMessageToRobot(kAddr, 200, 150, 120, flags, 30, -30, 0xA5, 200'000), 1);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  // Generous, as a busy machine may wake the thread late.
  EXPECT_LT(waited, std::chrono::seconds(10));

  EXPECT_EQ(getIdFromAddress(kAddr), 0);
  for (int a : {0x0660, 0x0661, 0x0662, 0x0663}) EXPECT_EQ(getIdFromAddress(a), -1);
  // Stored as given: no limit on the LED levels.
  const CommandSlot expected = {200, 120, 150, 0x42, 0x1E, 0x9E, 0xA5, 0x01,
                                0,   0,   0,   0,    0,    0x06, 0x50};
  // Colours go out as red, blue, green and the right wheel comes before the left, so 150 and 120
  // change places, -30 gives 0x1E and then 30 gives 0x9E. The address ends the slot, high byte
  // first.
  EXPECT_EQ(commandSlot(exchange(), 0), expected);
}

// The robot addressed was at index 2 and moves to 0. The other three are no longer in use, and
// their getters answer -1 as for unknown addresses.
TEST_F(Api, SendMessageToOneOfFourRobotsLeavesOnlyIt) {
  const std::vector<int> four = {0x0670, 0x0671, 0x0672, 0x0673};
  useRobots(four);
  const unsigned char flags[2] = {0, 0};
  EXPECT_EQ(sendMessageToRobot(0x0672, 1, 2, 3, flags, 4, 5, 6, 1000), 1);
  EXPECT_EQ(getIdFromAddress(0x0672), 0);
  EXPECT_EQ(currNumRobots.load(), 1u);
  for (int a : {0x0670, 0x0671, 0x0673}) {
    EXPECT_EQ(getIdFromAddress(a), -1);
    EXPECT_EQ(getProximity(a, 0), -1);
    EXPECT_EQ(getAccX(a), -1);
    EXPECT_EQ(messageIsSent(a), -1);
  }
}

// Unlike setRed and its kind, this call does not cut LED levels to 100: 200, 101 and 255 go out as
// they are. The speeds are the two ends of the range, -128 as 0x00 and 127 as 0xFF.
TEST_F(Api, SetCompletePacketStoresEveryFieldUnchanged) {
  constexpr int kAddr = 0x0680;
  useRobots({kAddr, 0x0681});
  const unsigned char flags[2] = {0xC3, 0x80};
  setCompletePacket(kAddr, 200, 101, 255, flags, -128, 127, 0x3C);
  const CommandSlot expected = {200, 255, 101, 0xC3, 0xFF, 0x00, 0x3C, 0x80,
                                0,   0,   0,   0,    0,    0x06, 0x80};
  EXPECT_EQ(commandSlot(exchange(), 0), expected);

  const Packet before = exchange();
  setCompletePacket(0x06FF, 1, 2, 3, flags, 4, 5, 6);
  EXPECT_EQ(exchange(), before) << "an absent address changes nothing";
}

// The array form replaces the addresses too, so the old ones are no longer found, while the number
// of robots stays two.
TEST_F(Api, SetCompletePacketForAllReaddressesTheRobotsInUse) {
  useRobots({0x0690, 0x0691});
  const int addrs[2] = {5, 9};
  const unsigned char red[2] = {200, 1}, green[2] = {2, 3}, blue[2] = {4, 5};
  // Two bytes per robot, one robot after the other: 0x01 and 0x80 belong to the first, 0x40 and
  // 0x00 to the second.
  const unsigned char flags[4] = {0x01, 0x80, 0x40, 0x00};
  const signed char left[2] = {10, -10}, right[2] = {-20, 20};
  const unsigned char small[2] = {0xF0, 0x0F};
  setCompletePacketForAll(addrs, red, green, blue, flags, left, right, small);

  EXPECT_EQ(getIdFromAddress(5), 0);
  EXPECT_EQ(getIdFromAddress(9), 1);
  EXPECT_EQ(getIdFromAddress(0x0690), -1);
  const Packet p = exchange();
  EXPECT_EQ(commandSlot(p, 0),
            (CommandSlot{200, 4, 2, 0x01, 0x14, 0x8A, 0xF0, 0x80, 0, 0, 0, 0, 0, 0x00, 0x05}));
  EXPECT_EQ(commandSlot(p, 1),
            (CommandSlot{1, 5, 3, 0x40, 0x94, 0x0A, 0x0F, 0x00, 0, 0, 0, 0, 0, 0x00, 0x09}));
}

// A command packet being built while sendMessageToRobot rewrites entry 0
// would carry part of the old robot and part of the new one: the call waits
// for the build to end before it writes, and ends its pause afterwards.
TEST_F(Api, SendMessageToRobotWritesOnlyWhileNoPacketIsBeingBuilt) {
  useRobots({0x06A0, 0x06A1});
  packetBuilding = true;  // as the communication thread holds it during a build
  const unsigned char flags[2] = {0, 0};
  // Needs a thread of its own, since the call does not return while packetBuilding is set.
  std::thread sender([&] { sendMessageToRobot(0x06A5, 1, 2, 3, flags, 4, 5, 6, 1000); });
  // Gives the sender time to start, pause the link and reach its wait; the checks below look at
  // that state.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(getIdFromAddress(0x06A0), 0) << "nothing written during the build";
  EXPECT_EQ(getIdFromAddress(0x06A5), -1);
  EXPECT_NE(stopTransmissionFlag.load(), 0u) << "the link is paused meanwhile";
  // Must come before the join, which would otherwise wait for a sender that is itself waiting for
  // this flag.
  packetBuilding = false;
  sender.join();
  EXPECT_EQ(getIdFromAddress(0x06A5), 0);
  EXPECT_EQ(stopTransmissionFlag.load(), 0u) << "and resumed afterwards";
}

}  // namespace
}  // namespace apitest
