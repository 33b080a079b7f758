// The bridge's rate limit on lines that the bus causes, and the rule of
// repeated-lines.h that it keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bridge-lines.h"

namespace {

constexpr uint64_t kSecond = 1000 * 1000;

struct Printed {
  std::vector<std::string> lines;
  bridge::LineLimiter limiter{[this](const std::string &line) { lines.push_back(line); }};
};

TEST(BridgeLines, ARepeatedLineComesOnceASecondWithItsCount) {
  Printed p;
  // Ten a second for three seconds, then nothing until the stop.
  for (int i = 0; i < 30; ++i) p.limiter.print("bad", "bad " + std::to_string(i), i * kSecond / 10);
  p.limiter.flush();
  EXPECT_EQ(p.lines,
            (std::vector<std::string>{"bad 0", "bad 10 (repeated 10 times)",
                                      "bad 20 (repeated 10 times)", "bad 29 (repeated 9 times)"}));
  p.limiter.flush();
  EXPECT_EQ(p.lines.size(), 4u) << "a line held back is told once";
}

TEST(BridgeLines, KindsCountApartAndAllTogetherMakeAtMostFiveLinesASecond) {
  Printed p;
  for (int k = 0; k < 8; ++k)
    p.limiter.print("kind " + std::to_string(k), "line " + std::to_string(k), 0);
  EXPECT_EQ(p.lines.size(), 5u);
  // A second later the held-back kinds come, with their count.
  p.limiter.print("kind 6", "line 6 again", kSecond);
  EXPECT_EQ(p.lines.back(), "line 6 again (repeated 2 times)");
  p.limiter.flush();
  EXPECT_EQ(p.lines.back(), "line 7") << "one held back, told as it was";
  EXPECT_EQ(p.lines.size(), 8u) << "kind 5 and 7 at the stop";
}

TEST(BridgeLines, ALineThatTheFiveHeldBackComesOnceThereIsRoom) {
  Printed p;
  for (int k = 0; k < 5; ++k) p.limiter.print("kind " + std::to_string(k), "first", 0);
  p.limiter.print("late", "late once", kSecond * 9 / 10);
  EXPECT_EQ(p.lines.size(), 5u);
  // The next second has room; its kind was never told, so it is not a repeat.
  p.limiter.print("late", "late again", kSecond);
  EXPECT_EQ(p.lines.back(), "late again (repeated 2 times)");
}

// The rule itself, from many threads at once, as the library's lines use it.
TEST(BridgeLines, OfManyThreadsWithALineOfOneKindAtOnceOneTellsIt) {
  constexpr int kThreads = 8;
  quibo::LineBudget budget;
  quibo::RepeatGate gate;
  std::atomic<int> ready{0};
  std::atomic<int> told{0};
  std::atomic<uint64_t> countedInTheLine{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      uint64_t heldBack = 0;
      if (gate.due(kSecond, budget, heldBack)) {
        told.fetch_add(1);
        countedInTheLine.store(heldBack);
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(told.load(), 1);
  // Each of the others is counted once: in the line told, or at the stop.
  EXPECT_EQ(countedInTheLine.load() + gate.takeHeldBack(), uint64_t{kThreads - 1});
}

}  // namespace
