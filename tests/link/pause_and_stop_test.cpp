// The pause, and the stop while paused.
#include "link-fixture.h"
#include "robot-table.h"

namespace linktest {
namespace {

TEST_F(Link, PauseLetsAtMostTheExchangeUnderWayComplete) {
  const auto addrs = addressesFrom(0x2100, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(5));

  stopTransferData();
  const size_t exchangesAtPause = scripted::exchanges();
  const double countedAtPause = numOfPackets.load();
  std::this_thread::sleep_for(250ms);  // some sixty pacing intervals
  EXPECT_LE(scripted::exchanges(), exchangesAtPause + 1);
  EXPECT_LE(numOfPackets.load(), countedAtPause + 1.0) << "nothing counted while paused";

  const size_t paused = scripted::exchanges();
  resumeTransferData();
  EXPECT_TRUE(scripted::waitForExchanges(paused + 5));
}

TEST_F(Link, StartedWhilePausedExchangesNothingUntilResumed) {
  const auto addrs = addressesFrom(0x2180, 4);
  stopTransferData();
  startCommunication(addrs.data(), 4);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(scripted::exchanges(), 0u);
  resumeTransferData();
  EXPECT_TRUE(scripted::waitForExchanges(3));
}

TEST_F(Link, StopWhilePausedEndsTheThread) {
  const auto addrs = addressesFrom(0x2200, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(3));
  stopTransferData();
  std::this_thread::sleep_for(20ms);

  stopCommunication();  // never returning fails the test by its time-out
  EXPECT_EQ(scripted::closes(), 1);
  const size_t atStop = scripted::exchanges();
  resumeTransferData();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(scripted::exchanges(), atStop) << "the thread has ended, not merely paused";
}

}  // namespace
}  // namespace linktest
