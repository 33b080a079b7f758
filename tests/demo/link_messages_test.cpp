// The ring of the library's latest lines under several library threads at
// once, read by the screen's thread meanwhile: every line read is whole and
// the newest, and none is lost from the ring's count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "link-messages.h"

namespace demotest {
namespace {

using namespace quibodemo;

TEST(LinkMessages, LinesFromSeveralThreadsArriveWholeAndInOrderOfTheirSerials) {
  constexpr int kThreads = 4, kLines = 2000;
  const unsigned start = latestLinkMessage().serial;
  std::atomic<bool> done{false};
  std::thread screen([&] {
    unsigned last = start;
    while (!done.load()) {
      const LinkMessage m = latestLinkMessage();
      int t = -1, i = -1;
      if (m.serial != start) {
        EXPECT_EQ(std::sscanf(m.text, "line %d of thread %d", &i, &t), 2) << m.text;
        EXPECT_EQ(std::string(m.text),
                  "line " + std::to_string(i) + " of thread " + std::to_string(t));
        EXPECT_EQ(m.stream, 1 + t % 2);
      }
      EXPECT_GE(m.serial, last) << "never an older line after a newer one";
      last = m.serial;
    }
  });
  std::vector<std::thread> library;
  for (int t = 0; t < kThreads; ++t) {
    library.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        const std::string line = "line " + std::to_string(i) + " of thread " + std::to_string(t);
        noteLinkMessage(line.c_str(), 1 + t % 2, nullptr);
      }
    });
  }
  for (std::thread &thread : library) thread.join();
  done = true;
  screen.join();

  const unsigned newest = start + kThreads * kLines;
  EXPECT_EQ(latestLinkMessage().serial, newest);
  LinkMessage lines[kKeptLinkMessages];
  ASSERT_EQ(linkMessagesAfter(start, lines), kKeptLinkMessages) << "the newest are kept";
  for (int k = 0; k < kKeptLinkMessages; ++k) {
    EXPECT_EQ(lines[k].serial, newest - kKeptLinkMessages + 1 + static_cast<unsigned>(k));
  }
  EXPECT_EQ(linkMessagesAfter(newest - 3, lines), 3);
  EXPECT_EQ(lines[2].serial, newest);
  EXPECT_EQ(linkMessagesAfter(newest, lines), 0);
}

}  // namespace
}  // namespace demotest
