// Link quality from the 5 s statistics windows. Windows close in real time:
// one test takes the real first window; the others take windows of their
// own, shorter length.
#include <atomic>
#include <string>

#include "link-fixture.h"
#include "robot-table.h"

namespace linktest {
namespace {

// Answers every slot with a report, except the slots of `lostAddress`.
scripted::Responder losingRepliesOf(int lostAddress) {
  return [lostAddress](const scripted::Packet &command, uint8_t *reply) {
    for (int k = 0; k < 4; ++k) {
      scripted::replySlot(reply, k)[0] = scripted::slotAddress(command, k) == lostAddress ? 0 : 8;
    }
    return 0;
  };
}

struct LossCase {
  const char *name;
  int robots;
  int lostIndex;
  double low, high;  // expected quality of the robot whose replies are all lost
};

void PrintTo(const LossCase &c, std::ostream *os) { *os << c.name; }

class LinkQuality : public Link, public testing::WithParamInterface<LossCase> {};

TEST_P(LinkQuality, RobotWhoseRepliesAreAllLost) {
  const LossCase &c = GetParam();
  const auto addrs = addressesFrom(0x3000 + 0x100 * c.robots, c.robots);
  const int lost = addrs[static_cast<size_t>(c.lostIndex)];
  scripted::setResponder(losingRepliesOf(lost));
  const StatisticsWindows windows(500ms);
  startCommunication(addrs.data(), c.robots);

  // The first window holds the exchanges made before the addresses were
  // stored; the second is clean. So wait up to two windows.
  auto settled = [&] {
    const double q = getRFQuality(lost);
    if (q < c.low || q > c.high) return false;
    for (int a : addrs) {
      if (a != lost && getRFQuality(a) != 100.0) return false;
    }
    return true;
  };
  EXPECT_TRUE(pollUntil(settled, 12s))
      << "lost robot at " << getRFQuality(lost) << ", robot 0 at " << getRFQuality(addrs[0]);
}

INSTANTIATE_TEST_SUITE_P(Groups, LinkQuality,
                         testing::Values(LossCase{"OneGroup", 4, 2, 0.0, 0.0},
                                         LossCase{"TwoGroups", 8, 6, 45.0, 55.0}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(Link, QualityIsFullUntilTheFirstWindowClosesFiveSecondsAfterTheStart) {
  // The real windows. Robots 8 to 11: no test of this program closes a
  // window over them, so their last window's result is still the one of load.
  const auto addrs = addressesFrom(0x3500, 12);
  scripted::setResponder(scripted::answerAll(0));
  const auto start = std::chrono::steady_clock::now();
  startCommunication(addrs.data(), 12);
  ASSERT_TRUE(scripted::waitForExchanges(3));
  // The first window closes more than 5 s after the thread started...
  while (std::chrono::steady_clock::now() - start < 4s) {
    for (size_t i = 8; i < 12; ++i) ASSERT_EQ(getRFQuality(addrs[i]), 100.0) << "robot " << i;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_GT(numOfErrors[8].load(), 0.0) << "the replies were lost all along";
  // ... and soon after.
  ASSERT_TRUE(pollUntil([&] { return getRFQuality(addrs[8]) != 100.0; }, 12s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s)
      << "the first window closes about 5 s after the start";
}

TEST_F(Link, QualityOfAnAddressNotInUseIsMinusOne) {
  const auto addrs = addressesFrom(0x3600, 4);
  setRobotAddress(4, 0x3604);  // stored, but beyond the count
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(2));
  EXPECT_EQ(getRFQuality(0x3604), -1.0);
  EXPECT_EQ(getRFQuality(0x36FF), -1.0);
  EXPECT_GE(getRFQuality(addrs[0]), 0.0);
}

// Waits until the thread closes a statistics window: its count of exchanges
// falls back.
bool aWindowCloses() {
  double last = numOfPackets.load();
  return pollUntil(
      [&] {
        const double now = numOfPackets.load();
        const bool fell = now < last;
        last = now;
        return fell;
      },
      8s);
}

// Answers each robot once per packet, as a base station does: a second slot
// with the same address, and a slot with address 0, is a lost reply.
int answerEachAddressOnce(const scripted::Packet &command, uint8_t *reply) {
  for (int k = 0; k < 4; ++k) {
    const int address = scripted::slotAddress(command, k);
    bool seen = address == 0;
    for (int j = 0; j < k; ++j) seen = seen || scripted::slotAddress(command, j) == address;
    scripted::replySlot(reply, k)[0] = seen ? 0 : 8;
  }
  return 0;
}

TEST_F(Link, WindowsCloseOneLengthApartAndStartFromZero) {
  const auto addrs = addressesFrom(0x3700, 4);
  const int robot = addrs[1];
  std::atomic<bool> halfLost{false};
  std::atomic<uint32_t> replies{0};
  scripted::setResponder([&](const scripted::Packet &command, uint8_t *reply) {
    for (int k = 0; k < 4; ++k) {
      const bool lost = scripted::slotAddress(command, k) == robot &&
                        (!halfLost.load() || replies.fetch_add(1) % 2 == 0);
      scripted::replySlot(reply, k)[0] = lost ? 0 : 8;
    }
    return 0;
  });
  // Windows of 1 s; a window closed after twice its length shows.
  const StatisticsWindows windows(1s);
  const auto start = std::chrono::steady_clock::now();
  startCommunication(addrs.data(), 4);
  // The first window: every reply of the robot lost (but for exchanges made
  // before the addresses were stored).
  ASSERT_TRUE(pollUntil([&] { return getRFQuality(robot) < 100.0; }, 12s));
  const auto firstClosed = std::chrono::steady_clock::now();
  EXPECT_GT(firstClosed - start, 800ms);
  EXPECT_LT(firstClosed - start, 2s) << "the first window closes about 1 s after the start";
  EXPECT_LT(getRFQuality(robot), 5.0);

  // The second: half of them. Counts carried over from the first window
  // would show as a negative quality (errors) or about 75 (exchanges).
  halfLost = true;
  const double first = getRFQuality(robot);
  ASSERT_TRUE(pollUntil([&] { return getRFQuality(robot) != first; }, 12s));
  const auto secondClosed = std::chrono::steady_clock::now();
  EXPECT_GT(secondClosed - firstClosed, 800ms);
  EXPECT_LT(secondClosed - firstClosed, 2s);
  EXPECT_NEAR(getRFQuality(robot), 50.0, 10.0);
  EXPECT_EQ(getRFQuality(addrs[0]), 100.0);
}

TEST_F(Link, QualityStaysWithinRangeAfterTheTableShrankAndGrewAgain) {
  const auto addrs = addressesFrom(0x3800, 4);
  scripted::setResponder(answerEachAddressOnce);
  const StatisticsWindows windows(500ms);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(3));
  const unsigned char flags[2] = {0, 0};
  // Robot 2 moves to index 0; entries 1 to 3 are no longer in use.
  ASSERT_EQ(sendMessageToRobot(addrs[2], 0, 0, 0, flags, 0, 0, 0, 1'000'000), 0);
  // A whole window with the table one robot long.
  ASSERT_TRUE(aWindowCloses());
  ASSERT_TRUE(aWindowCloses());
  const std::vector<int> again = {addrs[2], addrs[1], addrs[3], addrs[0]};
  setRobotAddresses(again.data(), 4);
  // The next window closes with every robot answering every time.
  ASSERT_TRUE(aWindowCloses());
  for (int a : again) EXPECT_EQ(getRFQuality(a), 100.0) << "robot " << a;
}

TEST_F(Link, QuickRestartsOnADeadLinkLeaveNoCountBehind) {
  const auto addrs = addressesFrom(0x3900, 4);
  scripted::setResponder(scripted::answerAll(0));
  const StatisticsWindows windows(500ms);
  // Each stop lands at a random point: mostly in the pacing wait, after an
  // exchange whose lost replies were counted.
  for (int round = 0; round < 300; ++round) {
    startCommunication(addrs.data(), 4);
    std::this_thread::sleep_for(std::chrono::microseconds(500 + 37 * (round % 100)));
    stopCommunication();
  }
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(pollUntil([&] { return getRFQuality(addrs[0]) != 100.0; }, 12s));
  for (int a : addrs) EXPECT_EQ(getRFQuality(a), 0.0) << "every reply lost, none more";
}

TEST_F(Link, AStartBeginsAFreshWindowForEveryRobot) {
  const auto addrs = addressesFrom(0x3B00, 4);
  scripted::setResponder(scripted::answerAll(0));
  // Long enough that none closes in the 0.2 s after the second start.
  const StatisticsWindows windows(1s);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(pollUntil([&] { return getRFQuality(addrs[0]) == 0.0; }, 12s));
  stopCommunication();
  startCommunication(addrs.data(), 4);
  for (int a : addrs) EXPECT_EQ(getRFQuality(a), 100.0) << "robot " << a << " at the start";
  std::this_thread::sleep_for(200ms);
  for (int a : addrs) EXPECT_EQ(getRFQuality(a), 100.0) << "robot " << a << " after 0.2 s";
}

TEST_F(Link, QualityWithoutABaseStationIsZero) {
  const auto addrs = addressesFrom(0x3A00, 4);
  scripted::setDevicePresent(false);
  startCommunication(addrs.data(), 4);
  for (int a : addrs) EXPECT_EQ(getRFQuality(a), 0.0) << "no reply can arrive";
  EXPECT_EQ(getRFQuality(0x3AFF), -1.0);
}

}  // namespace
}  // namespace linktest
