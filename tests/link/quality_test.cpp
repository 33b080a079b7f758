// Link quality from the 5 s statistics windows. Windows close in real time,
// so these tests take one or two windows (5 to 11 s).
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
  startCommunication(addrs.data(), c.robots);

  // A window that a previous run of the process left unfinished is carried
  // into the first one; the second is clean. So wait up to two windows.
  auto settled = [&] {
    const double q = getRFQuality(lost);
    if (q < c.low || q > c.high) return false;
    for (int a : addrs) {
      if (a != lost && getRFQuality(a) != 100.0) return false;
    }
    return true;
  };
  EXPECT_TRUE(eventually(settled, 12s)) << "lost robot at " << getRFQuality(lost)
                                        << ", robot 0 at " << getRFQuality(addrs[0]);
}

INSTANTIATE_TEST_SUITE_P(Groups, LinkQuality,
                         testing::Values(LossCase{"OneGroup", 4, 2, 0.0, 0.0},
                                         LossCase{"TwoGroups", 8, 6, 45.0, 55.0}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(Link, QualityIsFullUntilTheFirstWindowCloses) {
  // Robots 8 to 11: no test of this program closes a window over them, so
  // their last window's result is still the one of load.
  const auto addrs = addressesFrom(0x3500, 12);
  scripted::setResponder(scripted::answerAll(0));
  const auto start = std::chrono::steady_clock::now();
  startCommunication(addrs.data(), 12);
  ASSERT_TRUE(scripted::waitForExchanges(3));
  // The first window closes more than 5 s after the thread started.
  while (std::chrono::steady_clock::now() - start < 4s) {
    for (size_t i = 8; i < 12; ++i) ASSERT_EQ(getRFQuality(addrs[i]), 100.0) << "robot " << i;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_GT(numOfErrors[8].load(), 0.0) << "the replies were lost all along";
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

}  // namespace
}  // namespace linktest
