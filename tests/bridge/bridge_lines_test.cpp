// The bridge's rate limit on lines that the bus causes.
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
