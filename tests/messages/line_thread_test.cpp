// The communication thread's lines leave from the library's line thread:
// in order, with the lines that a full queue dropped counted in a line of
// their own, every queued line handed over by the end, and a replacement of
// the handler still waits for the line thread's call under way.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "line-handoff.h"
#include "line-output.h"
#include "messages.h"
#include "poll-until.h"
#include "quibolink.h"

namespace {

using namespace std::chrono_literals;
using quibo::test::pollUntil;

// The lines a handler got, with the name of the thread each came on; the
// first line holds the handler until it is released.
struct Held {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::string> threads;
  std::atomic<bool> entered{false}, release{false};
};

void holdFirstLine(const char *line, int, void *context) {
  auto *held = static_cast<Held *>(context);
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  {
    std::lock_guard lock(held->mutex);
    held->lines.push_back(line);
    held->threads.push_back(name);
  }
  held->entered.store(true);
  pollUntil([&] { return held->release.load(); }, 20s);
}

// A thread that reports as the communication thread does.
template <class Body>
void asLinkThread(Body body) {
  std::thread link([&] {
    markLinkThread();
    body();
  });
  link.join();
}

class LineThread : public testing::Test {
 protected:
  void SetUp() override {
    forgetMessages();
    setLinkMessages(1);
  }
  void TearDown() override {
    held.release.store(true);
    endLineThread();
    setLinkMessageHandler(nullptr, nullptr);
  }
  Held held;
};

TEST_F(LineThread, AFullQueueDropsTheOldestLinesAndTheNextLineSaysHowMany) {
  setLinkMessageHandler(holdFirstLine, &held);
  startLineThread();
  constexpr int kLines = kQueuedLinkLines + 28;  // after the first, which the handler holds
  asLinkThread([&] {
    deliverLine(false, "line 0", 0);
    ASSERT_TRUE(pollUntil([&] { return held.entered.load(); }));
    // None of these waits for the stuck handler.
    for (int n = 1; n <= kLines; ++n)
      deliverLine(n % 2 == 0, ("line " + std::to_string(n)).c_str(), 0);
  });
  held.release.store(true);
  endLineThread();  // every queued line before it returns

  std::vector<std::string> expected = {"line 0", "28 lines dropped"};
  for (int n = 29; n <= kLines; ++n) expected.push_back("line " + std::to_string(n));
  EXPECT_EQ(held.lines, expected);
  for (const std::string &thread : held.threads) EXPECT_EQ(thread, "quibolink-lines");
}

TEST_F(LineThread, OneLineDroppedIsToldInTheSingular) {
  setLinkMessageHandler(holdFirstLine, &held);
  startLineThread();
  asLinkThread([&] {
    deliverLine(false, "first", 0);
    ASSERT_TRUE(pollUntil([&] { return held.entered.load(); }));
    for (int n = 0; n <= kQueuedLinkLines; ++n) deliverLine(false, "again", 0);
  });
  held.release.store(true);
  endLineThread();
  ASSERT_GE(held.lines.size(), 2u);
  EXPECT_EQ(held.lines[1], "1 lines dropped");
  EXPECT_EQ(held.lines.size(), 2u + kQueuedLinkLines);
}

// Without the line thread, and from any other thread, a line is handed over
// on the thread that reports it.
TEST_F(LineThread, OtherThreadsHandTheirLinesOverThemselves) {
  std::vector<std::string> lines;
  setLinkMessageHandler(
      [](const char *line, int, void *context) {
        static_cast<std::vector<std::string> *>(context)->push_back(line);
      },
      &lines);
  asLinkThread([] { deliverLine(false, "no line thread yet", 0); });
  EXPECT_EQ(lines, std::vector<std::string>{"no line thread yet"});
  startLineThread();
  deliverLine(false, "the caller's own", 0);
  EXPECT_EQ(lines.back(), "the caller's own") << "handed over before the report returned";
  endLineThread();
}

// The line thread's call counts as one under way: a replacement returns only
// once it has returned, and the lines after it go to the new handler.
TEST_F(LineThread, AReplacementWaitsForTheLineThreadsCallUnderWay) {
  setLinkMessageHandler(holdFirstLine, &held);
  startLineThread();
  asLinkThread([] { deliverLine(false, "held", 0); });
  ASSERT_TRUE(pollUntil([&] { return held.entered.load(); }));
  std::atomic<bool> replaced{false};
  std::vector<std::string> after;
  std::thread replacer([&] {
    setLinkMessageHandler(
        [](const char *line, int, void *context) {
          static_cast<std::vector<std::string> *>(context)->push_back(line);
        },
        &after);
    replaced.store(true);
  });
  std::this_thread::sleep_for(50ms);  // time enough for a replacement that does not wait
  EXPECT_FALSE(replaced.load());
  held.release.store(true);
  replacer.join();
  asLinkThread([] { deliverLine(false, "later", 0); });
  endLineThread();
  EXPECT_EQ(after, std::vector<std::string>{"later"});
}

}  // namespace
