// Exchanges start more than 4000 us apart, and not far more, in both pacing
// modes: a loaded machine may stretch single intervals, so the upper bound is
// on their mean, and these tests run alone (see CMakeLists.txt).
#include "link-fixture.h"

namespace linktest {
namespace {

// The mean interval between the sends from packet `from` to the last.
double meanInterval(const std::vector<scripted::SentPacket> &packets, size_t from) {
  return static_cast<double>(packets.back().sentAtUs - packets[from].sentAtUs) /
         static_cast<double>(packets.size() - 1 - from);
}

constexpr int64_t kPacingUs = 4000;

TEST_F(Link, ExchangesAreMoreThan4msApart) {
  const auto addrs = addressesFrom(0x2300, 4);
  startCommunication(addrs.data(), 4);
  constexpr size_t kPackets = 102;
  ASSERT_TRUE(scripted::waitForExchanges(kPackets));
  stopCommunication();

  // The first exchange follows the thread's start without a wait; from the
  // second on, each send follows a pacing point. The send lags that point by
  // a few microseconds, more or less each time, so single intervals scatter
  // around 4001 us: the bound is on the whole span.
  const auto packets = scripted::sent();
  EXPECT_LT(spanShortfall(packets, 1, kPacingUs), 1000);
  // No bursts: a preempted send shortens one interval now and then, never many.
  EXPECT_GT(percentile(sendIntervals(packets, 1), 0.1), 3000);
  EXPECT_LT(meanInterval(packets, 1), 6000.0);
}

TEST_F(Link, LowCpuPacingKeepsThePacingAndStopsPromptly) {
  const auto addrs = addressesFrom(0x6500, 4);
  setPacingMode(QUIBO_PACING_LOW_CPU);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(52));
  const auto stopAt = std::chrono::steady_clock::now();
  stopCommunication();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 1s);
  setPacingMode(QUIBO_PACING_SPIN);
  const auto packets = scripted::sent();
  EXPECT_LT(spanShortfall(packets, 1, 4000), 1000);
  EXPECT_LT(meanInterval(packets, 1), 6000.0);

  setPacingMode(7);  // not a mode: ignored
  startCommunication(addrs.data(), 4);
  EXPECT_TRUE(scripted::waitForExchanges(scripted::exchanges() + 3));
}

}  // namespace
}  // namespace linktest
