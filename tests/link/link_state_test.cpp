// What a program can read about the link: its state, its counters and each
// robot's, and the pacing mode that it may change at any time.
#include <algorithm>
#include <atomic>
#include <climits>
#include <map>

#include "link-counters.h"
#include "link-fixture.h"

namespace linktest {
namespace {

using quibo::test::linkStats;
using quibo::test::robotStats;

TEST_F(Link, StateFollowsStartPauseAndStop) {
  const auto addrs = addressesFrom(0x6000, 4);
  EXPECT_EQ(getLinkState(), QUIBO_LINK_DOWN);
  startCommunication(addrs.data(), 4);
  EXPECT_EQ(getLinkState(), QUIBO_LINK_RUNNING);
  stopTransferData();
  EXPECT_EQ(getLinkState(), QUIBO_LINK_PAUSED);
  resumeTransferData();
  EXPECT_EQ(getLinkState(), QUIBO_LINK_RUNNING);
  stopCommunication();
  EXPECT_EQ(getLinkState(), QUIBO_LINK_DOWN);

  scripted::setDevicePresent(false);
  startCommunication(addrs.data(), 4);
  EXPECT_EQ(getLinkState(), QUIBO_LINK_WAITING);
  stopCommunication();
  EXPECT_EQ(getLinkState(), QUIBO_LINK_DOWN);
}

TEST_F(Link, CountersCountExchangesFailuresAndReplies) {
  const auto addrs = addressesFrom(0x6100, 4);
  const QuiboLinkStats before = linkStats();
  // Robot 1's replies are lost; every tenth receive fails, every fifth send.
  int n = 0;
  scripted::setResponder([&](const scripted::Packet &command, uint8_t *reply) {
    for (int k = 0; k < 4; ++k) {
      scripted::replySlot(reply, k)[0] = scripted::slotAddress(command, k) == addrs[1] ? 0 : 3;
    }
    return ++n % 10 == 0 ? -7 : 0;
  });
  // In use from the first exchange on, which may come before the start
  // stores the list.
  setRobotAddresses(addrs.data(), 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(40));
  stopCommunication();
  const QuiboLinkStats after = linkStats();
  const uint64_t made = after.exchanges - before.exchanges;
  EXPECT_EQ(made, scripted::exchanges());
  EXPECT_EQ(after.receivesFailed - before.receivesFailed, made / 10);
  EXPECT_EQ(after.sendsFailed, before.sendsFailed);
  // Robot 1 every time; all four in a failed receive.
  EXPECT_EQ(after.repliesLost - before.repliesLost, made + 3 * (made / 10));
  EXPECT_EQ(after.reconnects, 0u);
  EXPECT_LT(after.usSinceGoodExchange, 10'000'000u);

  const QuiboRobotStats lost = robotStats(addrs[1]);
  const QuiboRobotStats answered = robotStats(addrs[2]);
  EXPECT_EQ(lost.reports, 0u);
  EXPECT_EQ(lost.usSinceReport, UINT64_MAX) << "never a report";
  EXPECT_EQ(answered.reports + answered.repliesLost, lost.repliesLost);
  EXPECT_EQ(answered.repliesLost, made / 10);
  EXPECT_LT(answered.usSinceReport, 10'000'000u);
}

TEST_F(Link, ARobotsStatsTellTheTypeOfItsLastReport) {
  const auto addrs = addressesFrom(0x6180, 4);
  // Robot k answers with reply type types[k]; a lost reply leaves the type as it was.
  const uint8_t types[4] = {QUIBO_REPORT_GROUND, QUIBO_REPORT_ODOMETRY, 0, 200};
  std::atomic<bool> answer{true};
  scripted::setResponder([&](const scripted::Packet &command, uint8_t *reply) {
    for (int k = 0; k < 4; ++k) {
      for (int j = 0; j < 4; ++j) {
        if (scripted::slotAddress(command, k) == addrs[j])
          scripted::replySlot(reply, k)[0] = answer.load() ? types[j] : 0;
      }
    }
    return 0;
  });
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(pollUntil([&] { return robotStats(addrs[3]).reports > 0; }, 5s));
  EXPECT_EQ(robotStats(addrs[0]).lastReportType, uint32_t{QUIBO_REPORT_GROUND});
  EXPECT_EQ(robotStats(addrs[1]).lastReportType, uint32_t{QUIBO_REPORT_ODOMETRY});
  EXPECT_EQ(robotStats(addrs[2]).lastReportType, 0u) << "never a report";
  EXPECT_EQ(robotStats(addrs[3]).lastReportType, 200u) << "a report of no known layout";
  answer.store(false);
  const uint64_t lost = robotStats(addrs[0]).repliesLost;
  ASSERT_TRUE(pollUntil([&] { return robotStats(addrs[0]).repliesLost > lost; }, 5s));
  EXPECT_EQ(robotStats(addrs[0]).lastReportType, uint32_t{QUIBO_REPORT_GROUND});
  stopCommunication();
}

TEST_F(Link, ARobotsReportCountComesWithTheTimeOfThatReport) {
  const auto addrs = addressesFrom(0x61C0, 4);
  startCommunication(addrs.data(), 4);
  // Each read brackets the time of the last report between the clock read
  // before it and the one after: all reads of one count must agree on it.
  struct Bracket {
    int64_t from = INT64_MIN;
    int64_t to = INT64_MAX;
  };
  std::map<uint64_t, Bracket> byCount;
  const auto nowUs = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const auto until = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < until) {
    const int64_t before = nowUs();
    const QuiboRobotStats s = robotStats(addrs[2]);
    const int64_t after = nowUs();
    if (s.reports == 0) continue;
    Bracket &b = byCount[s.reports];
    b.from = std::max(b.from, before - static_cast<int64_t>(s.usSinceReport));
    b.to = std::min(b.to, after - static_cast<int64_t>(s.usSinceReport));
  }
  stopCommunication();
  ASSERT_GT(byCount.size(), 50u) << "a report every 4 ms";
  int disagreeing = 0;
  for (const auto &[count, b] : byCount) disagreeing += b.from > b.to;
  EXPECT_EQ(disagreeing, 0) << "counts read with another report's time, of " << byCount.size();
}

TEST_F(Link, DeliveryLatencyIsTheTimeFromTheResetToDelivered) {
  const auto addrs = addressesFrom(0x6200, 8);  // two groups: about 8 ms a turn
  startCommunication(addrs.data(), 8);
  ASSERT_TRUE(scripted::waitForExchanges(3));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(waitForUpdate(addrs[5], 5'000'000), 0);
  const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const QuiboRobotStats s = robotStats(addrs[5]);
  EXPECT_GE(s.deliveryLatencyUs, 4000u) << "two packets, more than 4 ms apart";
  EXPECT_LE(s.deliveryLatencyUs, static_cast<uint64_t>(waited.count()));
}

TEST_F(Link, ExchangeRateOfAWindow) {
  const auto addrs = addressesFrom(0x6300, 4);
  // Whatever the length: each of its exchanges more than 4 ms after the last.
  const StatisticsWindows windows(500ms);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(pollUntil([] { return linkStats().exchangeRate > 0.0; }, 12s));
  EXPECT_LT(linkStats().exchangeRate, 250.0) << "never more than one exchange per 4 ms";
  EXPECT_GT(linkStats().exchangeRate, 100.0);
}

TEST_F(Link, StatsOfAShortStructAndOfAnAbsentRobot) {
  const auto addrs = addressesFrom(0x6400, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(3));
  // A caller built against a struct of the first two fields only.
  struct {
    uint32_t size;
    uint64_t exchanges;
    uint64_t beyond;
  } shortStats{};
  shortStats.size = offsetof(QuiboLinkStats, sendsFailed);
  shortStats.beyond = 77;
  EXPECT_EQ(getLinkStats(reinterpret_cast<QuiboLinkStats *>(&shortStats)), 0);
  EXPECT_GT(shortStats.exchanges, 2u);
  EXPECT_EQ(shortStats.beyond, 77u) << "nothing written beyond the caller's size";

  QuiboRobotStats s{};
  s.size = sizeof s;
  EXPECT_EQ(getRobotStats(0x64FF, &s), -1);
  EXPECT_EQ(getRobotStats(addrs[0], nullptr), -1);
  EXPECT_EQ(getLinkStats(nullptr), -1);
  s.size = sizeof s.size;
  EXPECT_EQ(getRobotStats(addrs[0], &s), -1) << "a size with room for no field";
}

}  // namespace
}  // namespace linktest
