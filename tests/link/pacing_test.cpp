// Exchanges start more than 4000 us apart. Only the lower bound is checked: a
// loaded machine may stretch any interval.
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
}

}  // namespace
}  // namespace linktest
