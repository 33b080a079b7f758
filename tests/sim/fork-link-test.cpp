// A program that forks while the simulated link runs and writes its picture:
// the child finds the link down and simulates a run of its own once it starts
// the link itself, while the parent's run goes on.
#include <gtest/gtest.h>

#include "forked-child.h"
#include "link-fixture.h"
#include "temp-dir.h"

using namespace simtest;
using namespace std::chrono_literals;
using quibo::test::ChildReport;
using quibo::test::ForkedChild;
using quibo::test::kChildMayStartThreads;

// The parent brings its link up, forks, and keeps waiting for deliveries while the child checks
// its inherited copy of the library and then, where threads may be started, runs a link of its
// own. The child's findings come back through the report, which finish() turns into text, empty
// when all held.
TEST(SimFork, AChildFindsTheLinkDownAndRunsASimulationOfItsOwn) {
  TempDir dir;
  SimEnvironment env({{"QUIBO_SIM_STEP_US", "10000"}, {"QUIBO_SIM_SVG", dir.file("run.svg")}});
  const std::vector<int> addrs = {41, 42};
  Link link(addrs);
  ASSERT_EQ(waitForUpdate(addrs[0], 1'000'000), 0);
  // Puts the parent's clock at half a second or more, so that a child starting from zero can be
  // told from one that carries on.
  runSimulatedFor(500'000);
  const int64_t parentSimulatedAtFork = sim::simulatedMicros();

  ForkedChild child([&](ChildReport &report) {
    report.expect(getLinkState() == QUIBO_LINK_DOWN, "the link reads down");
    setRed(addrs[1], 60);
    report.expect(getIdFromAddress(addrs[1]) == 1, "the table is the parent's");
    report.expect(waitForUpdate(addrs[0], 30'000) == 1, "a delivery wait times out");
    stopTransferData();
    resumeTransferData();
    stopCommunication();  // nothing of the parent's to end
    if (!kChildMayStartThreads) {
      // Keeps the child alive long enough for the parent to count its deliveries.
      std::this_thread::sleep_for(200ms);
      return;
    }

    startCommunication(addrs.data(), static_cast<int>(addrs.size()));
    report.expect(getLinkState() == QUIBO_LINK_RUNNING, "a start in the child runs");
    report.expect(waitForUpdate(addrs[1], 1'000'000) == 0, "and delivers");
    report.expect(sim::simulatedMicros() < parentSimulatedAtFork,
                  "on a simulation of its own, from its start");
    std::this_thread::sleep_for(200ms);
    stopCommunication();
  });
  ASSERT_TRUE(child.forked());
  int whileChild = 0, failed = 0;
  const auto bound = std::chrono::steady_clock::now() + 15s;
  // The conditional picks which counter the ++ raises. The address alternates with each success,
  // so after a failure the same robot is tried again.
  while (!child.ended() && std::chrono::steady_clock::now() < bound) {
    (waitForUpdate(addrs[static_cast<size_t>(whileChild % 2)], 1'000'000) == 0 ? whileChild
                                                                               : failed)++;
  }
  EXPECT_EQ(child.finish(0ms), "");
  EXPECT_GE(whileChild, 5) << "the parent kept delivering while the child was there";
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(getLinkState(), QUIBO_LINK_RUNNING);
  EXPECT_GT(sim::simulatedMicros(), parentSimulatedAtFork) << "the parent's run went on";
  // The child's stop and exit must not have taken the parent's link down with them.
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(waitForUpdate(addrs[static_cast<size_t>(round % 2)], 1'000'000), 0)
        << "after the child";
  }
}
