// The ring between the communication thread and the recording's writer: in
// order, never more than it holds, every drop counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "recording-ring.h"

namespace {

uint64_t dropped() { return recordingPacketsDropped.load(); }

bool push(uint64_t n) {
  RecordedExchange *e = claimRecorded(2);
  if (!e) return false;
  e->kind = RecordedKind::kExchange;
  e->submittedUs = n;
  std::memset(e->command, static_cast<int>(n & 0xFF), sizeof e->command);
  commitRecorded();
  return true;
}

// The next entry's number, or -1 when the ring is empty; the entry whole.
int64_t take() {
  const RecordedExchange *e = peekRecorded();
  if (!e) return -1;
  const uint64_t n = e->submittedUs;
  for (uint8_t b : e->command) EXPECT_EQ(b, n & 0xFF) << "entry " << n << " torn";
  releaseRecorded();
  return static_cast<int64_t>(n);
}

class Ring : public testing::Test {
 protected:
  void SetUp() override { discardRecorded(); }
};

TEST_F(Ring, AFullRingDropsAndCountsTwoPacketsPerExchange) {
  const uint64_t before = dropped();
  for (uint64_t n = 0; n < kRingEntries; ++n) ASSERT_TRUE(push(n)) << n;
  EXPECT_FALSE(push(kRingEntries));
  EXPECT_FALSE(push(kRingEntries + 1));
  EXPECT_EQ(dropped() - before, 4u);
  // What it holds comes out in order; a place freed takes one more.
  EXPECT_EQ(take(), 0);
  EXPECT_TRUE(push(kRingEntries + 2));
  for (uint64_t n = 1; n < kRingEntries; ++n) ASSERT_EQ(take(), static_cast<int64_t>(n));
  EXPECT_EQ(take(), static_cast<int64_t>(kRingEntries + 2));
  EXPECT_EQ(take(), -1);
}

TEST_F(Ring, ADiscardLeavesNothingOfAnEarlierRecording) {
  for (uint64_t n = 0; n < 5; ++n) ASSERT_TRUE(push(n));
  discardRecorded();
  EXPECT_EQ(take(), -1);
  ASSERT_TRUE(push(9));
  EXPECT_EQ(take(), 9);
}

// The two threads at once, the ring going round many times: every entry
// comes out whole and in order, or was counted as dropped.
TEST_F(Ring, AProducerAndAConsumerAtOnceLoseNothingUncounted) {
  constexpr uint64_t kPushes = 200000;
  const uint64_t before = dropped();
  std::atomic<bool> done{false}, started{false};
  uint64_t taken = 0;
  std::thread consumer([&] {
    started.store(true);
    int64_t last = -1;
    for (;;) {
      const bool finished = done.load();
      for (int64_t n = take(); n >= 0; n = take()) {
        EXPECT_GT(n, last) << "out of order";
        last = n;
        ++taken;
      }
      if (finished) return;
      std::this_thread::yield();
    }
  });
  while (!started.load()) std::this_thread::yield();
  uint64_t refused = 0;
  for (uint64_t n = 0; n < kPushes; ++n) {
    if (push(n)) continue;
    ++refused;
    std::this_thread::yield();  // some drops, and the consumer gets to run
  }
  done.store(true);
  consumer.join();
  EXPECT_EQ(taken + refused, kPushes);
  EXPECT_EQ(dropped() - before, 2 * refused);
  EXPECT_GT(taken, kRingEntries) << "the ring went round";
}

}  // namespace
