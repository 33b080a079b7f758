// The pause, and the stop while paused.
#include "link-fixture.h"
#include "pause.h"
#include "robot-table.h"

namespace linktest {
namespace {

// Both counts are read after stopTransferData() returns, when an exchange already begun may still
// finish. With 5 exchanges at the pause, 6 passes and 7 fails.
TEST_F(Link, PauseLetsAtMostTheExchangeUnderWayComplete) {
  const auto addrs = addressesFrom(0x2100, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(5));

  stopTransferData();
  const size_t exchangesAtPause = scripted::exchanges();
  // A statistics window that closes meanwhile makes this count fall back; the check is an upper
  // bound, so that does no harm.
  const double countedAtPause = numOfPackets.load();
  std::this_thread::sleep_for(250ms);  // some sixty pacing intervals
  EXPECT_LE(scripted::exchanges(), exchangesAtPause + 1);
  EXPECT_LE(numOfPackets.load(), countedAtPause + 1.0) << "nothing counted while paused";

  // Read again, because the exchange under way may have completed since the pause; all five
  // awaited below must then follow the resume.
  const size_t paused = scripted::exchanges();
  resumeTransferData();
  EXPECT_TRUE(scripted::waitForExchanges(paused + 5));
}

TEST_F(Link, StartedWhilePausedExchangesNothingUntilResumed) {
  const auto addrs = addressesFrom(0x2180, 4);
  // Paused before the thread exists, so no exchange can be under way and the count must stay at
  // exactly 0.
  stopTransferData();
  startCommunication(addrs.data(), 4);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(scripted::exchanges(), 0u);
  resumeTransferData();
  EXPECT_TRUE(scripted::waitForExchanges(3));
}

TEST_F(Link, APauseOfAThreadThatEndedNoLongerHoldsTheLink) {
  const auto addrs = addressesFrom(0x2140, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(3));
  // The pause belongs to the thread that calls stopTransferData(). This one ends without resuming,
  // and join() makes sure it has ended before the count is read.
  std::thread([] { stopTransferData(); }).join();
  const size_t afterTheThread = scripted::exchanges();
  EXPECT_TRUE(scripted::waitForExchanges(afterTheThread + 5));
  EXPECT_EQ(getLinkState(), QUIBO_LINK_RUNNING);
}

// A caller that holds a pause and sends a command keeps its pause: nothing
// goes out, so the command cannot be delivered, until the caller resumes.
TEST_F(Link, SendMessageToRobotWhilePausedTimesOutAndTheLinkStaysPaused) {
  const auto addrs = addressesFrom(0x2160, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(3));
  stopTransferData();
  const size_t atPause = scripted::exchanges();
  const unsigned char flags[2] = {0, 0};
  const auto start = std::chrono::steady_clock::now();
  // The time-out is in microseconds: 100'000 is the 100 ms checked next. The result is 1 on a
  // time-out, 0 on delivery.
  EXPECT_EQ(sendMessageToRobot(addrs[1], 1, 2, 3, flags, 4, 5, 6, 100'000), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms) << "after its time-out";
  EXPECT_EQ(getLinkState(), QUIBO_LINK_PAUSED);
  // A new command given during the pause must not start the exchanges either.
  setLeftSpeed(addrs[1], 40);
  std::this_thread::sleep_for(20ms);  // five pacing intervals
  EXPECT_LE(scripted::exchanges(), atPause + 1) << "at most the exchange under way at the pause";

  resumeTransferData();
  EXPECT_EQ(getLinkState(), QUIBO_LINK_RUNNING) << "one resume ends it";
  // The speed set during the pause goes out once the link runs again.
  EXPECT_EQ(waitForUpdate(addrs[1], 5'000'000), 0);
}

TEST_F(Link, StopWhilePausedEndsTheThread) {
  const auto addrs = addressesFrom(0x2200, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(3));
  stopTransferData();
  // Gives an exchange under way time to finish, so that the stop meets a thread already paused.
  std::this_thread::sleep_for(20ms);

  stopCommunication();  // never returning fails the test by its time-out
  EXPECT_EQ(scripted::closes(), 1);
  const size_t atStop = scripted::exchanges();
  // Takes away the pause this thread still holds; otherwise a surviving link thread would stay
  // silent and the check below would prove nothing.
  resumeTransferData();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(scripted::exchanges(), atStop) << "the thread has ended, not merely paused";
}

// The thread sleeps while paused, in both modes; whatever ends the pause
// wakes it at once (a sleep alone would last seconds).
struct PauseEnd {
  const char *name;
  bool byThreadEnd;  // the holding thread ends, else it resumes
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PauseEnd.
void PrintTo(const PauseEnd &c, std::ostream *os) { *os << c.name; }

// Link is already a test fixture, so only the parameter interface is added, not a second
// testing::Test base.
class PausedThread : public Link, public testing::WithParamInterface<PauseEnd> {};

TEST_P(PausedThread, IsWokenWhenThePauseEnds) {
  const auto addrs = addressesFrom(0x2240, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(3));
  std::atomic<bool> paused{false}, end{false};
  std::thread holder([&] {
    stopTransferData();
    paused = true;
    while (!end) std::this_thread::sleep_for(1ms);
    // Resumes on the thread that paused; in the other case the lambda returns with the pause still
    // held.
    if (!GetParam().byThreadEnd) resumeTransferData();
  });
  ASSERT_TRUE(pollUntil([&] { return paused.load(); }));
  std::this_thread::sleep_for(50ms);  // long asleep by now
  const size_t atPause = scripted::exchanges();
  end = true;
  holder.join();
  EXPECT_TRUE(scripted::waitForExchanges(atPause + 2, 5s));
}

INSTANTIATE_TEST_SUITE_P(Ends, PausedThread,
                         testing::Values(PauseEnd{"Resume", false}, PauseEnd{"ThreadEnd", true}));

TEST_F(Link, AStopWakesThePausedThreadAtOnce) {
  const auto addrs = addressesFrom(0x2280, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(3));
  stopTransferData();
  std::this_thread::sleep_for(50ms);
  const auto start = std::chrono::steady_clock::now();
  stopCommunication();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Stopping the link does not give back this thread's pause.
  resumeTransferData();
}

}  // namespace
}  // namespace linktest
