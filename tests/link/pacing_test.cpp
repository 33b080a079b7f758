// Exchanges start more than 4000 us apart on the wire, and not far more, in
// both pacing modes: a loaded machine may stretch single intervals, so the
// upper bound is on their mean, and these tests run alone (see
// CMakeLists.txt). The pacing sleep ends at its deadline, or at once for a
// stop.
#include "pacing.h"

#include <atomic>

#include "clock.h"
#include "link-fixture.h"
#include "wake-word.h"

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

  // Counted from each packet's submission, every interval on the wire is
  // more than 4000 us, however late a send came after its pacing point.
  const auto packets = scripted::sent();
  for (const int64_t interval : sendIntervals(packets, 0)) ASSERT_GT(interval, kPacingUs);
  // And no slower than the pacing asks, over the whole span.
  EXPECT_LT(spanShortfall(packets, 1, kPacingUs), 1000);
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

// Every other submission comes 1.5 ms after its pacing wait ended: counted
// from the end of the wait, the next one would follow it 2.5 ms later.
TEST_F(Link, ALateSubmissionDoesNotShortenTheNextInterval) {
  scripted::setBeforeSend([](size_t n) {
    if (n % 2 == 0) std::this_thread::sleep_for(1500us);
  });
  const auto addrs = addressesFrom(0x2340, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(40));
  stopCommunication();
  for (const int64_t interval : sendIntervals(scripted::sent(), 0)) {
    ASSERT_GT(interval, kPacingUs);
  }
}

// Each submission itself takes 1.5 ms (after its stamp, as a slow submit
// call would): counted from the submission's start, the period stays 4 ms;
// counted from its end it would be 5.5 ms.
TEST_F(Link, WhatTheSubmissionTakesDoesNotLengthenThePeriod) {
  scripted::setOnSend([](const scripted::Packet &) { std::this_thread::sleep_for(1500us); });
  const auto addrs = addressesFrom(0x2380, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(40));
  stopCommunication();
  const auto intervals = sendIntervals(scripted::sent(), 0);
  for (const int64_t interval : intervals) ASSERT_GT(interval, kPacingUs);
  EXPECT_LT(percentile(intervals, 0.5), kPacingUs + 500);
}

// A thread in the pacing wait's sleep, told to stop; the sleep alone would
// last ten seconds.
TEST_F(Link, AStopEndsThePacingSleep) {
  const int mode = pacingMode.load();
  setPacingMode(QUIBO_PACING_LOW_CPU);
  std::atomic<bool> stop{false};
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    uint64_t now = 0;
    result.store(waitForPacingPoint(monotonicMicros() + 10'000'000, now, stop) ? 1 : 0);
  });
  std::this_thread::sleep_for(20ms);
  stop.store(true);
  wakeLinkThread();
  const bool ended = pollUntil([&] { return result.load() >= 0; }, 5s);
  waiter.join();
  setPacingMode(mode);
  EXPECT_TRUE(ended) << "the stop did not end the sleep";
  EXPECT_EQ(result.load(), 0) << "the wait tells of the stop";
}

TEST(WakeWord, ABumpEndsTheSleepAndTheDeadlineEndsItOtherwise) {
  WakeWord word{};
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    const uint32_t seen = wakeWordSeen(word);
    while (wakeWordSeen(word) == seen) sleepUntilBumped(word, seen, monotonicMicros() + 10'000'000);
    woke.store(true);
  });
  std::this_thread::sleep_for(20ms);
  bumpWakeWord(word);
  EXPECT_TRUE(quibo::test::pollUntil([&] { return woke.load(); }, 5s));
  sleeper.join();

  // Nobody bumps: the sleep lasts until its deadline, not less.
  const uint64_t deadline = monotonicMicros() + 20'000;
  sleepUntilBumped(word, wakeWordSeen(word), deadline);
  EXPECT_GE(monotonicMicros(), deadline);
  // A bump made before the sleep began is not missed.
  const uint32_t before = wakeWordSeen(word);
  bumpWakeWord(word);
  const uint64_t start = monotonicMicros();
  sleepUntilBumped(word, before, start + 10'000'000);
  EXPECT_LT(monotonicMicros() - start, 5'000'000u);
}

}  // namespace
}  // namespace linktest
