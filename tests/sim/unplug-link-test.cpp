// The simulated base station taken away and given back by QUIBO_SIM_UNPLUG:
// a program rehearses the reconnect without hardware.
#include <gtest/gtest.h>

#include "link-counters.h"
#include "link-fixture.h"
#include "messages.h"

using namespace simtest;
using quibo::test::linkStats;

// Drives a link through a scheduled loss and return, checking what callers see in each phase and
// how often it happens. The setting holds two times in milliseconds: when the station goes, and
// how long it stays away. Both tests compare reconnect counts with a reading taken beforehand, so
// earlier links do not matter.
TEST(SimUnplug, TheBaseStationGoesAwayAndComesBackAsTheSettingSays) {
  SimEnvironment env({{"QUIBO_SIM_UNPLUG", "400,1500"}, {"QUIBO_SIM_STEP_US", "10000"}});
  forgetMessages();
  const QuiboLinkStats before = linkStats();
  testing::internal::CaptureStderr();
  // Taken before the link starts, so the measured times can only come out longer than the
  // schedule, and the lower bounds below hold.
  const auto start = std::chrono::steady_clock::now();
  {
    Link link({31});
    EXPECT_EQ(waitForUpdate(31, 300000), 0) << "there at first";
    const bool lost =
        waitUntil([] { return getLinkState() == QUIBO_LINK_LOST; }, std::chrono::seconds(3));
    const auto lostAfter = std::chrono::steady_clock::now() - start;
    // Simulated time read once the loss shows; it must stand still through the 300 ms wait that
    // follows.
    const int64_t simulatedAtLoss = sim::simulatedMicros();
    EXPECT_EQ(waitForUpdate(31, 300000), 1) << "while it is away";
    EXPECT_EQ(getRFQuality(31), 0.0);
    EXPECT_EQ(sim::simulatedMicros(), simulatedAtLoss) << "no exchange while away";
    const bool back =
        waitUntil([] { return getLinkState() == QUIBO_LINK_RUNNING; }, std::chrono::seconds(3));
    const auto backAfter = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(waitForUpdate(31, 300000), 0) << "there again";
    ASSERT_TRUE(lost && back);
    EXPECT_GE(lostAfter, std::chrono::milliseconds(400));
    // 400 ms until the loss plus 1500 ms away.
    EXPECT_GE(backAfter, std::chrono::milliseconds(1900));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(linkStats().reconnects - before.reconnects, 1u);
  EXPECT_EQ(err, "base station gone\nbase station back\n");
}

TEST(SimUnplug, OnceOnlyPerStart) {
  SimEnvironment env({{"QUIBO_SIM_UNPLUG", "0,300"}, {"QUIBO_SIM_STEP_US", "10000"}});
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    // Read anew for each start, so each must add exactly one reconnect of its own.
    const QuiboLinkStats before = linkStats();
    Link link({32});
    // Gone at the first exchange, back 300 ms after the start.
    ASSERT_TRUE(waitUntil(
        [&] {
          return linkStats().reconnects == before.reconnects + 1 &&
                 getLinkState() == QUIBO_LINK_RUNNING;
        },
        std::chrono::seconds(3)));
    // Twice the 300 ms absence: a schedule that repeated would show as another loss or a higher
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(getLinkState(), QUIBO_LINK_RUNNING);
    EXPECT_EQ(linkStats().reconnects, before.reconnects + 1);
    EXPECT_EQ(waitForUpdate(32, 300000), 0);
  }
}
