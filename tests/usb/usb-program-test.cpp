// The library inside a real program, over real libusb on the emulated base
// station: a program that forks while the link runs, a program that uses
// libusb itself, and a base station that another program holds.
#include <gtest/gtest.h>
#include <libusb.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "clock.h"
#include "emulated-base-station.h"
#include "forked-child.h"
#include "link-counters.h"
#include "link-stopper.h"
#include "messages.h"
#include "poll-until.h"
#include "quibolink.h"
#include "transport.h"

namespace {

using namespace std::chrono_literals;
using quibo::test::BaseStationCounts;
using quibo::test::ChildReport;
using quibo::test::EmulatedBaseStation;
using quibo::test::ForkedChild;
using quibo::test::kChildMayStartThreads;
using quibo::test::linkStats;
using quibo::test::LinkStopper;
using quibo::test::pollUntil;
using quibo::test::reportsInEverySlot;

constexpr int kAddrs[2] = {0x0E01, 0x0E02};

class UsbProgram : public testing::Test {
 protected:
  void SetUp() override { forgetMessages(); }
};

TEST_F(UsbProgram, ABaseStationHeldByAnotherProgramIsUsedOnceItLetsGo) {
  EmulatedBaseStation station(reportsInEverySlot());
  LinkStopper stopper;
  station.refuseClaims(EBUSY);
  testing::internal::CaptureStderr();
  startCommunication(kAddrs, 2);
  const int atStart = getLinkState();
  std::this_thread::sleep_for(600ms);  // two more attempts to claim it
  const int meanwhile = getLinkState();
  const BaseStationCounts refused = station.counts();
  const double quality = getRFQuality(kAddrs[0]);
  const int waited = waitForUpdate(kAddrs[0], 50'000);

  station.refuseClaims(0);
  const bool running = pollUntil([] { return getLinkState() == QUIBO_LINK_RUNNING; }, 3s);
  const int delivered = waitForUpdate(kAddrs[1], 1'000'000);
  const std::string printed = testing::internal::GetCapturedStderr();

  EXPECT_EQ(atStart, QUIBO_LINK_BUSY);
  EXPECT_EQ(meanwhile, QUIBO_LINK_BUSY);
  EXPECT_GE(refused.claims, 3) << "claimed again every 250 ms";
  EXPECT_EQ(refused.outTransfers, 0) << "nothing is sent to a base station it does not hold";
  EXPECT_EQ(refused.releases, 0) << "nor is the other program's claim released";
  EXPECT_EQ(quality, 0.0);
  EXPECT_EQ(waited, 1);
  EXPECT_TRUE(running) << "as soon as the other program lets go";
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(printed, "usb_claim_interface error -6\nbase station found\n")
      << "the claim error once, however many attempts were refused";
}

TEST_F(UsbProgram, AProgramsOwnLibusbOnTheDefaultContextLeavesTheLinkAlone) {
  EmulatedBaseStation station(reportsInEverySlot());
  ASSERT_EQ(libusb_init(nullptr), 0);
  std::atomic<bool> programDone{false};
  // The program handles the default context's events on a thread of its own.
  std::thread program([&] {
    while (!programDone.load()) {
      timeval bound{0, 10000};
      libusb_handle_events_timeout_completed(nullptr, &bound, nullptr);
    }
  });
  bool goingOn = false;
  int delivered = -1;
  {
    LinkStopper stopper;
    startCommunication(kAddrs, 2);
    EXPECT_EQ(waitForUpdate(kAddrs[0], 1'000'000), 0);
    // While the program holds the default context's event lock, the link's
    // transfers, on a context of the library's own, go on.
    libusb_lock_events(nullptr);
    const uint64_t before = linkStats().exchanges;
    goingOn = pollUntil([&] { return linkStats().exchanges >= before + 25; }, 3s);
    delivered = waitForUpdate(kAddrs[1], 1'000'000);
    libusb_unlock_events(nullptr);
  }
  programDone.store(true);
  program.join();
  libusb_exit(nullptr);
  EXPECT_TRUE(goingOn);
  EXPECT_EQ(delivered, 0);
}

// What a child of fork() finds before it starts the link itself: the link
// down, and every call as with the link down.
void expectLinkDownInChild(ChildReport &report) {
  report.expect(getLinkState() == QUIBO_LINK_DOWN, "the link reads down");
  enableObstacleAvoidance(kAddrs[1]);
  report.expect((getFlagTX(kAddrs[1], 0) & QUIBO_FLAG1_OBSTACLE_AVOIDANCE) != 0,
                "a setter stores, a getter reads");
  report.expect(getIdFromAddress(kAddrs[1]) == 1, "the table is the parent's");
  report.expect(waitForUpdate(kAddrs[0], 50'000) == 1, "a delivery wait times out");
  stopTransferData();
  report.expect(getLinkState() == QUIBO_LINK_DOWN, "paused, still down");
  resumeTransferData();
  stopCommunication();  // nothing of the parent's to end, release or close
}

// The parent's link up and delivering when it forks.
class UsbFork : public UsbProgram {
 protected:
  void SetUp() override {
    UsbProgram::SetUp();
    startCommunication(kAddrs, 2);
    ASSERT_EQ(waitForUpdate(kAddrs[0], 1'000'000), 0);
    atFork = station.counts();
  }
  EmulatedBaseStation station{reportsInEverySlot()};
  LinkStopper stopper;  // declared after the station: goes first
  BaseStationCounts atFork;
};

TEST_F(UsbFork, AChildFindsTheLinkDownAndLeavesTheParentsAlone) {
  ForkedChild child([](ChildReport &report) {
    setLinkMessages(0);  // its refused claim would print
    expectLinkDownInChild(report);
    if (!kChildMayStartThreads) {
      std::this_thread::sleep_for(300ms);
      return;
    }
    // A first start of its own, on a base station that the parent holds.
    startCommunication(kAddrs, 2);
    report.expect(getLinkState() == QUIBO_LINK_BUSY, "the parent holds the base station");
    std::this_thread::sleep_for(300ms);  // an attempt to claim it again
    stopCommunication();
  });
  ASSERT_TRUE(child.forked());
  int whileChild = 0, failed = 0;
  const auto bound = std::chrono::steady_clock::now() + 15s;
  while (!child.ended() && std::chrono::steady_clock::now() < bound) {
    (waitForUpdate(kAddrs[whileChild % 2], 1'000'000) == 0 ? whileChild : failed)++;
  }
  EXPECT_EQ(child.finish(0ms), "");
  EXPECT_GE(whileChild, 5) << "the parent kept delivering while the child was there";
  EXPECT_EQ(failed, 0);
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(waitForUpdate(kAddrs[round % 2], 1'000'000), 0) << "after the child";
  }
  EXPECT_EQ(getLinkState(), QUIBO_LINK_RUNNING);
  const BaseStationCounts after = station.counts();
  if (kChildMayStartThreads) {
    EXPECT_GE(after.opens, atFork.opens + 1) << "the child's start opened the base station";
    EXPECT_GE(after.claims, atFork.claims + 2) << "and tried to claim it, again after 250 ms";
  }
  EXPECT_EQ(after.releases, atFork.releases) << "the parent's claim was never released";
}

TEST_F(UsbFork, AStartInTheChildTakesTheBaseStationOnceTheParentLetsGo) {
  if (!kChildMayStartThreads) GTEST_SKIP() << "no thread may start in the child here";
  ForkedChild child([](ChildReport &report) {
    setLinkMessages(0);
    expectLinkDownInChild(report);
    startCommunication(kAddrs, 2);
    report.expect(getLinkState() == QUIBO_LINK_BUSY, "the parent holds the base station");
    report.expect(pollUntil([] { return getLinkState() == QUIBO_LINK_RUNNING; }, 10s),
                  "the child's link runs once the parent lets go");
    report.expect(waitForUpdate(kAddrs[1], 2'000'000) == 0, "and delivers");
    stopCommunication();
  });
  ASSERT_TRUE(child.forked());
  // The child's first claim, refused: the parent still delivers.
  EXPECT_TRUE(
      station.waitFor([&](const BaseStationCounts &n) { return n.claims > atFork.claims; }, 10s));
  EXPECT_EQ(waitForUpdate(kAddrs[1], 1'000'000), 0);
  stopCommunication();
  EXPECT_EQ(child.finish(15s), "");
  EXPECT_EQ(station.counts().releases, atFork.releases + 2) << "the parent's stop, the child's";

  startCommunication(kAddrs, 2);
  EXPECT_EQ(waitForUpdate(kAddrs[0], 1'000'000), 0) << "the parent starts again";
}

// libusb tells a child of fork() of no arrival (the thread that watches for
// them stayed in the parent): the child's start watches for them itself, so
// a base station plugged in ends its wait at once instead of at its next try.
TEST_F(UsbFork, AChildHearsABaseStationArrive) {
  constexpr uint64_t kWaitUs = 8'000'000;
  ForkedChild child([](ChildReport &report) {
    setLinkMessages(0);   // its refused claim would print
    openCommunication();  // as the child's start does; the parent holds the base station
    const uint64_t start = monotonicMicros();
    usb_wait_for_arrival(kWaitUs);
    report.expect(monotonicMicros() - start < kWaitUs / 2,
                  "a base station's arrival ended the wait");
    closeCommunication();
  });
  ASSERT_TRUE(child.forked());
  // Pulled out and plugged in again until the child has heard it once.
  const auto bound = std::chrono::steady_clock::now() + 15s;
  while (!child.ended() && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(100ms);
    station.unplug();
    std::this_thread::sleep_for(20ms);
    station.plug();
  }
  EXPECT_EQ(child.finish(0ms), "");
}

}  // namespace
