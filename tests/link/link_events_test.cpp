// What a program waits on instead of polling the table: waitForExchange()
// returns once the count passes what the caller saw, the exchange done, or
// on its time-out or the link's stop; the event descriptor becomes readable
// after the exchanges that bring news and at each change of the link's
// state, and at no other time, in the parent and in a child of fork() alike.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "forked-child.h"
#include "link-fixture.h"

namespace linktest {
namespace {

using quibo::test::ChildReport;
using quibo::test::ForkedChild;
using quibo::test::linkStats;

// Whether fd becomes readable within `ms`.
bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1 && (p.revents & POLLIN) != 0;
}

// Reads it clear; the events counted since the last read.
uint64_t drain(int fd) {
  uint64_t total = 0;
  for (uint64_t n = 0; read(fd, &n, sizeof n) == sizeof n;) total += n;
  return total;
}

TEST_F(Link, WaitForExchangeReturnsTheCountOnceItPassesWhatWasSeen) {
  const auto addrs = addressesFrom(0x7B00, 4);
  const unsigned long long before = linkStats().exchanges;
  startCommunication(addrs.data(), 4);
  unsigned long long seen = before;
  for (int n = 0; n < 20; ++n) {
    const unsigned long long count = waitForExchange(seen, 2'000'000);
    ASSERT_GT(count, seen);
    // Counted once done: the receive of every exchange counted has come.
    EXPECT_LE(count - before, scripted::exchanges());
    seen = count;
  }
  EXPECT_GT(waitForExchange(before, 0), before) << "at once when the count has passed already";

  // Paused, no exchange comes: the wait ends at its time-out with the count.
  stopTransferData();
  const unsigned long long paused = waitForExchange(0, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waitForExchange(paused, 50'000), paused);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  resumeTransferData();
  EXPECT_GT(waitForExchange(paused, 2'000'000), paused);
}

TEST_F(Link, AStopEndsTheExchangeWaitsUnderWay) {
  const auto addrs = addressesFrom(0x7B10, 4);
  startCommunication(addrs.data(), 4);
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    waitForExchange(ULLONG_MAX - 1, 20'000'000);  // no count passes that
    returned.store(true);
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned.load());
  stopCommunication();
  EXPECT_TRUE(pollUntil([&] { return returned.load(); }, 5s));
  waiter.join();
  // With the link down, a wait takes its time-out.
  const auto start = std::chrono::steady_clock::now();
  const unsigned long long count = waitForExchange(0, 0);
  EXPECT_EQ(waitForExchange(count, 20'000), count);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST_F(Link, TheEventDescriptorTellsOfNewsAndOfStateChangesOnly) {
  const int fd = getLinkEventFd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(getLinkEventFd(), fd) << "the same one on every call";
  drain(fd);
  EXPECT_FALSE(readable(fd, 0));

  const auto addrs = addressesFrom(0x7B20, 4);
  startCommunication(addrs.data(), 4);
  EXPECT_TRUE(readable(fd, 0)) << "the start changed the state";
  // Reports in every slot: news in every exchange.
  ASSERT_TRUE(scripted::waitForExchanges(5));
  drain(fd);
  ASSERT_TRUE(scripted::waitForExchanges(scripted::exchanges() + 3));
  EXPECT_GE(drain(fd), 2u) << "one event per exchange with reports";

  // Every reply lost, and the delivery states at rest after two sends each:
  // the exchanges go on without news.
  scripted::setResponder(scripted::answerAll(0));
  ASSERT_TRUE(scripted::waitForExchanges(scripted::exchanges() + 5));
  drain(fd);
  ASSERT_TRUE(scripted::waitForExchanges(scripted::exchanges() + 10));
  EXPECT_FALSE(readable(fd, 0)) << "exchanges without news";
  // A reset moves the delivery state at the next sends: news again.
  resetMessageIsSentFlag(addrs[2]);
  EXPECT_TRUE(readable(fd, 1000));
  drain(fd);

  // Paused, so that no exchange brings news: a robot that leaves the robots
  // in use, or whose place gets another address, tells at once from the
  // caller's thread (a wait for it ends); an unchanged list tells nothing.
  stopTransferData();
  drain(fd);
  setRobotAddresses(addrs.data(), 3);
  EXPECT_TRUE(readable(fd, 0)) << "a robot left";
  drain(fd);
  setRobotAddress(1, 0x7B2F);
  EXPECT_TRUE(readable(fd, 0)) << "a place got another address";
  drain(fd);
  const int now[3] = {addrs[0], 0x7B2F, addrs[2]};
  setRobotAddresses(now, 3);
  setRobotAddress(1, 0x7B2F);
  EXPECT_FALSE(readable(fd, 0)) << "the same list again";
  setRobotAddresses(addrs.data(), 4);
  resumeTransferData();
  drain(fd);

  // Each change of the state: paused, running, down.
  stopTransferData();
  EXPECT_TRUE(readable(fd, 0));
  drain(fd);
  resumeTransferData();
  EXPECT_TRUE(readable(fd, 0));
  stopCommunication();
  drain(fd);
  EXPECT_FALSE(readable(fd, 50)) << "no thread, nothing to tell";
}

// The base station's going and coming back are changes of the state too.
TEST_F(Link, TheEventDescriptorTellsOfTheBaseStationGoingAndComingBack) {
  const int fd = getLinkEventFd();
  ASSERT_GE(fd, 0);
  scripted::setResponder(scripted::answerAll(0));
  const auto addrs = addressesFrom(0x7B30, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(10));
  drain(fd);
  scripted::setDevicePresent(false);
  EXPECT_TRUE(pollUntil([] { return getLinkState() == QUIBO_LINK_LOST; }));
  EXPECT_TRUE(readable(fd, 1000)) << "gone";
  drain(fd);
  scripted::setDevicePresent(true);
  EXPECT_TRUE(pollUntil([] { return getLinkState() == QUIBO_LINK_RUNNING; }));
  EXPECT_TRUE(readable(fd, 1000)) << "back";
}

// A child's descriptor is its own: the parent's exchanges do not make it
// readable, and the parent's goes on being written after the child closed
// its copy.
TEST_F(Link, AChildOfForkHasADescriptorOfItsOwn) {
  const int parentFd = getLinkEventFd();
  ASSERT_GE(parentFd, 0);
  const auto addrs = addressesFrom(0x7B40, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(5));
  ForkedChild child([&](ChildReport &report) {
    const int fd = getLinkEventFd();
    report.expect(fd >= 0, "the child makes one");
    drain(fd);
    report.expect(!readable(fd, 100), "the parent's exchanges are not the child's news");
  });
  const std::string verdict = child.forked() ? child.finish(10s) : "fork failed";
  EXPECT_EQ(verdict, "");
  drain(parentFd);
  EXPECT_TRUE(readable(parentFd, 1000)) << "the parent's still tells";
}

}  // namespace
}  // namespace linktest
