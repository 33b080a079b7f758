// The whole library over real libusb while the emulated base station is
// unplugged and plugged in again, plugged in late, or hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "emulated-base-station.h"
#include "link-counters.h"
#include "link-stopper.h"
#include "messages.h"
#include "poll-until.h"
#include "quibolink.h"

namespace {

using namespace std::chrono_literals;
using quibo::test::BaseStationCounts;
using quibo::test::BaseStationReply;
using quibo::test::EmulatedBaseStation;
using quibo::test::linkStats;
using quibo::test::LinkStopper;
using quibo::test::pollUntil;
using quibo::test::reportsInEverySlot;
using Clock = std::chrono::steady_clock;

constexpr int kAddr = 0x0C01;
const unsigned char kNoFlags[2] = {0, 0};

// Counts newline characters, so text after the last newline is not counted: "a\nb" gives 1, and
// empty text gives 0.
int lineCount(const std::string &text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The tests check what the link prints, down to the first line after a start, so messages are
// reset before each link starts.
class UsbReconnect : public testing::Test {
 protected:
  void SetUp() override { forgetMessages(); }
};

// The measurements are all taken first and checked afterwards. Both captures have ended by the
// time ASSERT_TRUE(lost) can leave the test early.
TEST_F(UsbReconnect, UnpluggedForTenSecondsThenPluggedBackIn) {
  EmulatedBaseStation station(reportsInEverySlot());
  LinkStopper stopper;
  startCommunication(&kAddr, 1);
  // A confirmed delivery shows that exchanges are running before the baseline for the later
  // differences is read.
  ASSERT_EQ(sendMessageToRobot(kAddr, 0, 0, 0, kNoFlags, 0, 0, 0, 2'000'000), 0);
  const QuiboLinkStats before = linkStats();

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const auto unpluggedAt = Clock::now();
  station.unplug();
  const bool lost = pollUntil([] { return getLinkState() == QUIBO_LINK_LOST; });
  // Read only once the loss is seen, so that transfers between the unplug and its detection do not
  // count as made during the absence.
  const int transfersAtLoss = station.counts().outTransfers;
  // Delivery waits time out; nothing is exchanged; quality reads 0.
  const int waited = waitForUpdate(kAddr, 300'000);
  const int sent = sendMessageToRobot(kAddr, 10, 20, 30, kNoFlags, 5, 5, 0, 300'000);
  const double quality = getRFQuality(kAddr);
  // Measured from the unplug itself: the two waits of 300 ms each above are part of the ten
  // seconds, not added to them.
  std::this_thread::sleep_until(unpluggedAt + 10s);
  const QuiboLinkStats absent = linkStats();
  const int transfersAbsent = station.counts().outTransfers - transfersAtLoss;

  station.plug();
  const auto pluggedAt = Clock::now();
  // Called straight after the plug, so its one-second limit has to cover finding the device,
  // claiming it and the delivery.
  const int delivered = sendMessageToRobot(kAddr, 1, 2, 3, kNoFlags, 0, 0, 0, 1'000'000);
  const auto deliveredAfter = Clock::now() - pluggedAt;
  const int state = getLinkState();
  // Leaves time for messages that come just after the delivery, so that they still count towards
  // the limit on lines.
  std::this_thread::sleep_for(100ms);
  const std::string printed =
      testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
  const QuiboLinkStats after = linkStats();

  ASSERT_TRUE(lost);
  EXPECT_EQ(waited, 1);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(quality, 0.0);
  EXPECT_EQ(transfersAbsent, 0) << "no exchange without a base station";
  // The statistics were read ten seconds after the unplug, so a last good exchange around that
  // moment gives about 10'000'000; the bound leaves one second of slack.
  EXPECT_GT(absent.usSinceGoodExchange, 9'000'000u);
  EXPECT_EQ(delivered, 0) << "within a second of the replug";
  EXPECT_LT(deliveredAfter, 1s);
  EXPECT_EQ(state, QUIBO_LINK_RUNNING);
  // The limit covers the whole absence, so a message for each failed attempt to reconnect would
  // exceed it.
  EXPECT_LE(lineCount(printed), 5) << printed;
  EXPECT_NE(printed.find("base station gone\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("base station back\n"), std::string::npos) << printed;
  EXPECT_EQ(after.reconnects - before.reconnects, 1u);
  // The unplug can hit either the OUT or the IN half of an exchange, so the two failure counters
  // are added together.
  EXPECT_GE(after.sendsFailed + after.receivesFailed - before.sendsFailed - before.receivesFailed,
            1u)
      << "the exchange that the unplug cut short";
  RecordProperty(
      "replugToDeliveryUs",
      std::to_string(
          std::chrono::duration_cast<std::chrono::microseconds>(deliveredAfter).count()));
}

// The start itself finds no device. The link must pick it up later by itself, which is why the
// test makes no delivery call until the end.
TEST_F(UsbReconnect, PluggedInTwoSecondsAfterTheStart) {
  EmulatedBaseStation station = EmulatedBaseStation::unplugged(reportsInEverySlot());
  LinkStopper stopper;
  testing::internal::CaptureStderr();
  startCommunication(&kAddr, 1);
  const int atStart = getLinkState();
  std::this_thread::sleep_for(2s);
  const int transfersBefore = station.counts().outTransfers;
  station.plug();
  const bool exchanging =
      station.waitFor([](const BaseStationCounts &n) { return n.inTransfers > 10; }, 3s);
  const int state = getLinkState();
  const std::string printed = testing::internal::GetCapturedStderr();

  EXPECT_EQ(atStart, QUIBO_LINK_WAITING);
  EXPECT_EQ(transfersBefore, 0);
  EXPECT_TRUE(exchanging) << "without any call";
  EXPECT_EQ(state, QUIBO_LINK_RUNNING);
  // Searching backwards from position 0 can match only at the start, so this checks the first line
  // and allows others after it.
  EXPECT_EQ(printed.rfind("Could not find/open device\n", 0), 0u) << printed;
  EXPECT_EQ(waitForUpdate(kAddr, 1'000'000), 0);
}

TEST_F(UsbReconnect, StopWhileAReadHangsReturnsWithinAHundredMilliseconds) {
  EmulatedBaseStation station([](std::span<const std::uint8_t>) {
    return BaseStationReply::silence();  // the IN transfer hangs until cancelled
  });
  LinkStopper stopper;
  startCommunication(&kAddr, 1);
  // With no reply coming, the first IN transfer stays pending, so the count stops at 1 and the
  // link is known to be inside the read.
  ASSERT_TRUE(station.waitFor([](const BaseStationCounts &n) { return n.inTransfers == 1; }));
  std::this_thread::sleep_for(50ms);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const auto stopAt = Clock::now();
  stopCommunication();
  const auto took = Clock::now() - stopAt;
  const std::string printed =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

  EXPECT_LT(took, 100ms);
  // One discard shows that the stop ended the read by cancelling it, not by waiting for a
  // time-out.
  EXPECT_EQ(station.counts().discards, 1) << "the hung read was cancelled";
  EXPECT_EQ(printed, "");
  RecordProperty(
      "stopDuringHangUs",
      std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
}

TEST_F(UsbReconnect, AStopWhileACommandGoesOutStillReadsItsReply) {
  // Each command takes 3 ms to go out: most stops land while one does.
  EmulatedBaseStation station([](std::span<const std::uint8_t>) {
    std::this_thread::sleep_for(3ms);
    return BaseStationReply::data(std::vector<std::uint8_t>(64, 0));
  });
  LinkStopper stopper;
  for (int round = 1; round <= 10; ++round) {
    startCommunication(&kAddr, 1);
    // The station lives through all ten rounds and its counts add up, so each round waits for two
    // transfers beyond those already made.
    const int before = station.counts().inTransfers;
    ASSERT_TRUE(station.waitFor(
        [before](const BaseStationCounts &n) { return n.inTransfers >= before + 2; }));
    // The delay grows from 0.7 ms to 7 ms, so over the rounds the stops fall at different points
    // of the 3 ms sends and the reads between them.
    std::this_thread::sleep_for(std::chrono::microseconds(700 * round));
    stopCommunication();
    // A reply left unread would be the next start's first read.
    const BaseStationCounts n = station.counts();
    // Both totals run over all rounds, so one skipped read would also show in every later round.
    EXPECT_EQ(n.outTransfers, n.inTransfers) << "round " << round;
  }
}

}  // namespace
