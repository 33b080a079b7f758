// Exchanges start more than 4000 us apart, and not far more: a loaded machine
// may stretch single intervals, so the upper bound is on their mean.
#include "link-fixture.h"

namespace linktest {
namespace {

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
  const double mean = static_cast<double>(packets.back().sentAtUs - packets[1].sentAtUs) /
                      static_cast<double>(packets.size() - 2);
  EXPECT_LT(mean, 6000.0);
}

}  // namespace
}  // namespace linktest
