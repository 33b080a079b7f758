// The libusb transport against the emulated base station: what goes on the
// wire, what comes back, and what it prints, through the transport's seam.
#include <gtest/gtest.h>
#include <libusb.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "emulated-base-station.h"
#include "messages.h"
#include "transport.h"

namespace {

using quibo::test::BaseStationCounts;
using quibo::test::BaseStationReply;
using quibo::test::EmulatedBaseStation;

using Packet = std::array<unsigned char, 64>;

// The bytes count up from first and wrap from 255 to 0, so numberedPacket(100) holds 100 to 163.
// No two bytes of a packet are equal, so a shifted or misplaced byte fails a comparison.
Packet numberedPacket(unsigned char first) {
  Packet packet{};
  std::iota(packet.begin(), packet.end(), first);
  return packet;
}

// count may be at most 64, or the range would run past the array. A count of 0 gives an empty
// vector, which the ZeroLength case below uses as its reply.
std::vector<std::uint8_t> bytesOf(const Packet &packet, std::size_t count) {
  return {packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(count)};
}

// Leaves out discards, which the interrupt test reads by itself: two counts that differ only there
// compare as equal.
bool sameCounts(const BaseStationCounts &a, const BaseStationCounts &b) {
  return a.opens == b.opens && a.closes == b.closes && a.claims == b.claims &&
         a.releases == b.releases && a.outTransfers == b.outTransfers &&
         a.inTransfers == b.inTransfers;
}

// Records every command and answers with whatever the test set last (at
// first, a failed read).
class RecordingResponder {
 public:
  // The returned function keeps a pointer to this recorder, so the recorder must outlive the
  // station that calls it. The reply is picked when a command arrives, not when it is read:
  // answer() has to come before the usb_send() it is meant for.
  quibo::test::BaseStationResponder responder() {
    return [this](std::span<const std::uint8_t> command) {
      std::lock_guard lock(mutex_);
      commands_.emplace_back(command.begin(), command.end());
      // A copy goes out and the answer stays set, so one answer() serves every later command until
      // the next one.
      return answer_;
    };
  }
  void answer(BaseStationReply reply) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(reply);
  }
  // Returns a copy made under the lock, so a test can index it while the station may still be
  // adding commands.
  std::vector<std::vector<std::uint8_t>> commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  std::mutex mutex_;
  BaseStationReply answer_ = BaseStationReply::failure();
  std::vector<std::vector<std::uint8_t>> commands_;
};

// Every test leaves the transport closed: its state is static and several
// tests may share one process.
class UsbTransport : public ::testing::Test {
 protected:
  void SetUp() override { forgetMessages(); }
  // The transport closes first, while the station it may still hold exists. This also runs after a
  // failed ASSERT and in tests that have closed already, since a second close does nothing.
  void TearDown() override {
    closeCommunication();
    station_.reset();
  }

  // Comes before openCommunication(), which looks for the device. The reference holds until
  // TearDown() or another emplace, which destroys the station in place.
  EmulatedBaseStation &plugIn() {
    station_.emplace(recorder_.responder());
    return *station_;
  }
  EmulatedBaseStation &plugNothing() {
    station_.emplace(EmulatedBaseStation::unplugged());
    return *station_;
  }

  // Opens the transport and checks it came up quietly, holding the device.
  void openQuietly(unsigned transferTimeoutMs = kTransferTimeoutMs) {
    // openCommunication() returns 0 even when it finds no base station or its claim is refused, so
    // the result alone proves little: the empty stderr and usb_is_open() show that the device is
    // held. A failed ASSERT here leaves only this helper, and the calling test goes on.
    testing::internal::CaptureStderr();
    ASSERT_EQ(openCommunication(transferTimeoutMs), 0);
    ASSERT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(usb_is_open());
  }

  // Declared before station_, so it is destroyed after it: the station's responder points into the
  // recorder.
  RecordingResponder recorder_;
  std::optional<EmulatedBaseStation> station_;
};

struct SendCase {
  // The length handed to usb_send(), not the size of the buffer, which is 64 bytes in every case.
  int length;
  int result;
  const char *printed;
};

// GoogleTest finds this by argument type and names the case with it, where it would otherwise dump
// the struct's raw bytes.
void PrintTo(const SendCase &c, std::ostream *os) { *os << "length " << c.length; }

class UsbSend : public UsbTransport, public ::testing::WithParamInterface<SendCase> {};

TEST_P(UsbSend, AlwaysWritesTheWholePacketAndJudgesItByTheLength) {
  const SendCase &c = GetParam();
  EmulatedBaseStation &station = plugIn();
  openQuietly();
  Packet packet = numberedPacket(1);

  testing::internal::CaptureStderr();
  // With length 61 all 64 bytes go out, and 64 covers 61, so the result is 0. With 65 the same 64
  // bytes go out but fall short of the length, which gives -1 and "short write (64)". Length 200
  // passes the end of packet, so the transport must not read as far as the length says.
  EXPECT_EQ(usb_send(packet.data(), c.length), c.result);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);

  ASSERT_EQ(recorder_.commands().size(), 1u);
  EXPECT_EQ(recorder_.commands()[0], bytesOf(packet, 64));
  EXPECT_EQ(station.counts().outTransfers, 1);
  EXPECT_EQ(station.counts().inTransfers, 0);
}

// 64 and 65 sit on either side of the limit; 1 shows that a small length does not shorten the
// write.
INSTANTIATE_TEST_SUITE_P(Lengths, UsbSend,
                         ::testing::Values(SendCase{61, 0, ""}, SendCase{64, 0, ""},
                                           SendCase{1, 0, ""},
                                           SendCase{65, -1, "short write (64)\n"},
                                           SendCase{200, -1, "short write (64)\n"}),
                         [](const auto &row) {
                           return "Length" + std::to_string(row.param.length);
                         });

struct ReceiveCase {
  const char *name;
  // Zero is not the same as none: a reply of 0 bytes is a read that completes without data and
  // gives -1, while a stall gives libusb's own error code.
  std::optional<std::size_t> replyBytes;  // none: the endpoint stalls
  int result;
  const char *printed;
};

void PrintTo(const ReceiveCase &c, std::ostream *os) { *os << c.name; }

class UsbReceive : public UsbTransport, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(UsbReceive, ReturnsTheReplyAndLeavesTheRestOfTheBufferAlone) {
  const ReceiveCase &c = GetParam();
  EmulatedBaseStation &station = plugIn();
  const Packet reply = numberedPacket(100);
  recorder_.answer(c.replyBytes ? BaseStationReply::data(bytesOf(reply, *c.replyBytes))
                                : BaseStationReply::failure());
  openQuietly();
  Packet command = numberedPacket(1);
  // The station makes its reply from a command, so a receive needs a send before it.
  ASSERT_EQ(usb_send(command.data(), 61), 0);

  Packet buffer;
  // 0xEE is 238, outside the reply's 100 to 163, so an untouched byte cannot pass for a received
  // one.
  buffer.fill(0xEE);
  testing::internal::CaptureStderr();
  EXPECT_EQ(usb_receive(buffer.data(), 64), c.result);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);

  // A short reply still reaches the buffer although the result is -1: in the Short case bytes 0 to
  // 19 hold 100 to 119 and bytes 20 to 63 keep 0xEE. A stall fills nothing.
  const std::size_t filled = c.replyBytes.value_or(0);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], i < filled ? reply[i] : 0xEE) << "byte " << i;
  }
  EXPECT_EQ(station.counts().inTransfers, 1);
}

INSTANTIATE_TEST_SUITE_P(Replies, UsbReceive,
                         ::testing::Values(ReceiveCase{"Full", 64, 0, ""},
                                           ReceiveCase{"Short", 20, -1, "short read (20)\n"},
                                           ReceiveCase{"ZeroLength", 0, -1, "short read (0)\n"},
                                           ReceiveCase{"Stalled", std::nullopt, LIBUSB_ERROR_PIPE,
                                                       "bulk read error -9\n"}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(UsbTransport, FailedWriteReportsLibusbsCode) {
  EmulatedBaseStation &station = plugIn();
  station.failWrites(EPIPE);
  openQuietly();
  Packet packet = numberedPacket(1);

  testing::internal::CaptureStderr();
  EXPECT_EQ(usb_send(packet.data(), 61), LIBUSB_ERROR_PIPE);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "bulk write error -9\n");
  // The write failed before the responder was called, so no command was recorded.
  EXPECT_TRUE(recorder_.commands().empty());
}

// The link's transfers time out after kTransferTimeoutMs; here after a time-out
// of the test's own, so that it need not wait 5 s.
TEST_F(UsbTransport, ReplyThatNeverComesTimesOutAfterTheTransferTimeOut) {
  constexpr unsigned kTimeOutMs = 300;
  plugIn();
  // Only the reply is held back: the send below still succeeds, and the receive is what waits.
  recorder_.answer(BaseStationReply::silence());
  openQuietly(kTimeOutMs);
  Packet packet = numberedPacket(1);
  ASSERT_EQ(usb_send(packet.data(), 61), 0);

  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(usb_receive(packet.data(), 64), LIBUSB_ERROR_TIMEOUT);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "bulk read error -7\n");
  // The 10 ms allow for timer rounding, so 290 ms is enough. There is no upper bound, as a busy
  // machine may wake the thread late.
  EXPECT_GE(waited, std::chrono::milliseconds(kTimeOutMs - 10));
}

TEST_F(UsbTransport, WithoutBaseStationOpenSucceedsButTransfersFail) {
  plugNothing();
  testing::internal::CaptureStderr();
  // A missing base station is no error for open: it prints one line and returns 0, and
  // usb_is_open() tells the two outcomes apart.
  EXPECT_EQ(openCommunication(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not find/open device\n");
  EXPECT_FALSE(usb_is_open());

  // Which negative code, and whether anything is printed, is the transport's choice.
  Packet packet = numberedPacket(1);
  testing::internal::CaptureStderr();
  EXPECT_LT(usb_send(packet.data(), 61), 0);
  EXPECT_LT(usb_receive(packet.data(), 64), 0);
  testing::internal::GetCapturedStderr();
}

struct ClaimCase {
  const char *name;
  // The errno with which the station refuses the claim; libusb turns EBUSY into -6 and ENODEV into
  // -4, the numbers in the printed line.
  int refusal;
  const char *printed;
  bool refused;  // false: the device went away between the open and the claim
};

void PrintTo(const ClaimCase &c, std::ostream *os) { *os << c.name; }

class UsbClaimRefused : public UsbTransport, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(UsbClaimRefused, LetsTheDeviceGoAndClaimsItAgainQuietly) {
  const ClaimCase &c = GetParam();
  EmulatedBaseStation &station = plugIn();
  // Set before the open, because openCommunication() makes the first claim itself.
  station.refuseClaims(c.refusal);

  testing::internal::CaptureStderr();
  EXPECT_EQ(openCommunication(), 0);
  EXPECT_FALSE(usb_is_open()) << "a base station it cannot use is not held";
  EXPECT_EQ(usb_claim_refused(), c.refused);
  // The close is waited for, here and in later tests, because the station may count it a little
  // after the call has returned.
  EXPECT_TRUE(station.waitFor([](const BaseStationCounts &n) { return n.closes == 1; }));
  EXPECT_EQ(station.counts().releases, 0) << "the claim was not its own to release";

  // Nothing goes out; the attempts while refused are quiet.
  Packet packet = numberedPacket(1);
  // With the device let go of, both transfers give the same code whether the claim was refused as
  // busy or as gone.
  EXPECT_EQ(usb_send(packet.data(), 61), LIBUSB_ERROR_NO_DEVICE);
  EXPECT_EQ(usb_receive(packet.data(), 64), LIBUSB_ERROR_NO_DEVICE);
  EXPECT_FALSE(usb_reopen());
  EXPECT_FALSE(usb_reopen());
  EXPECT_EQ(usb_claim_refused(), c.refused);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << "the claim error, once";
  // One claim from the open and one from each of the two usb_reopen() calls. The capture spans all
  // three, yet holds a single line.
  EXPECT_EQ(station.counts().claims, 3);
  EXPECT_EQ(station.counts().outTransfers, 0);

  // Zero lifts the refusal; the next usb_reopen() then gets its claim and clears
  // usb_claim_refused().
  station.refuseClaims(0);
  EXPECT_TRUE(usb_reopen());
  EXPECT_TRUE(usb_is_open());
  EXPECT_FALSE(usb_claim_refused());
  // Needed before the send, since the recorder's first answer is a failed read.
  recorder_.answer(BaseStationReply::data(bytesOf(numberedPacket(9), 64)));
  EXPECT_EQ(usb_send(packet.data(), 61), 0);
  EXPECT_EQ(usb_receive(packet.data(), 64), 0);

  closeCommunication();
  EXPECT_FALSE(usb_is_open());
  // Four claims were made but only the last was granted, so exactly one is released.
  EXPECT_EQ(station.counts().releases, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, UsbClaimRefused,
    ::testing::Values(ClaimCase{"Busy", EBUSY, "usb_claim_interface error -6\n", true},
                      ClaimCase{"Gone", ENODEV, "usb_claim_interface error -4\n", false}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(UsbTransport, OpenCloseOpenAgainWorksLikeTheFirstTime) {
  EmulatedBaseStation &station = plugIn();
  const Packet reply = numberedPacket(7);
  recorder_.answer(BaseStationReply::data(bytesOf(reply, 64)));

  // The station counts over both rounds, so after round 2 each total must be 2: a leaked handle or
  // a skipped release would show as a mismatch.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    openQuietly();
    EXPECT_EQ(station.counts().opens, round);
    EXPECT_EQ(station.counts().claims, round);

    // The first byte follows the round, so the command of round 1 cannot pass for that of round 2
    // in the check on commands().back().
    Packet command = numberedPacket(static_cast<unsigned char>(round));
    Packet buffer{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(usb_send(command.data(), 61), 0);
    EXPECT_EQ(usb_receive(buffer.data(), 64), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(buffer, reply);
    EXPECT_EQ(recorder_.commands().back(), bytesOf(command, 64));

    testing::internal::CaptureStderr();
    closeCommunication();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(usb_is_open());
    EXPECT_EQ(station.counts().releases, round);
    EXPECT_TRUE(station.waitFor([&](const BaseStationCounts &n) { return n.closes == round; }));
  }
}

TEST_F(UsbTransport, AfterCloseTransfersFailWithoutTouchingTheDevice) {
  EmulatedBaseStation &station = plugIn();
  recorder_.answer(BaseStationReply::data(bytesOf(numberedPacket(0), 64)));
  openQuietly();
  closeCommunication();
  // The snapshot must wait for the close: counted later, it would make the two counts differ
  // although the transfers touched nothing.
  ASSERT_TRUE(station.waitFor([](const BaseStationCounts &n) { return n.closes == 1; }));
  const BaseStationCounts before = station.counts();

  // Which negative code, and whether anything is printed, is the transport's choice.
  Packet packet = numberedPacket(1);
  testing::internal::CaptureStderr();
  EXPECT_LT(usb_send(packet.data(), 61), 0);
  EXPECT_LT(usb_receive(packet.data(), 64), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(sameCounts(station.counts(), before));
  EXPECT_EQ(before.releases, 1);
}

TEST_F(UsbTransport, CloseWithoutOpenIsHarmless) {
  EmulatedBaseStation &station = plugIn();
  testing::internal::CaptureStderr();
  closeCommunication();
  closeCommunication();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Neither close reached the device, so the counts still equal a fresh set.
  EXPECT_TRUE(sameCounts(station.counts(), BaseStationCounts{}));
  EXPECT_FALSE(usb_is_open());

  // The stray closes must not upset the static state: an open after them works and claims once.
  openQuietly();
  EXPECT_EQ(station.counts().claims, 1);
}

TEST_F(UsbTransport, AnUnpluggedDeviceIsLetGoOfQuietlyAndOpenedAgainOnceBack) {
  EmulatedBaseStation &station = plugIn();
  recorder_.answer(BaseStationReply::data(bytesOf(numberedPacket(3), 64)));
  openQuietly();
  station.unplug();

  Packet packet = numberedPacket(1);
  testing::internal::CaptureStderr();
  // The transport learns of the loss from this failed send and drops its handle there, so the
  // receive below has no device to try.
  EXPECT_EQ(usb_send(packet.data(), 61), LIBUSB_ERROR_NO_DEVICE);
  EXPECT_FALSE(usb_is_open()) << "let go of";
  EXPECT_LT(usb_receive(packet.data(), 64), 0);
  EXPECT_FALSE(usb_reopen()) << "still unplugged";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the link tells of the loss";
  EXPECT_TRUE(station.waitFor([](const BaseStationCounts &n) { return n.closes == 1; }));

  // The hotplug notice ends the wait long before its bound.
  std::thread plugger([&] {
    // The delay gives the main thread time to enter usb_wait_for_arrival(), so that the arrival
    // falls within the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    station.plug();
  });
  const auto start = std::chrono::steady_clock::now();
  // The bound is in microseconds, 20 s. Returning within 10 s therefore shows that the arrival
  // ended the wait, with ample room for a slow machine.
  usb_wait_for_arrival(20'000'000);
  const auto waited = std::chrono::steady_clock::now() - start;
  plugger.join();
  EXPECT_LT(waited, std::chrono::seconds(10));
  ASSERT_TRUE(usb_reopen());
  // The first open and this reopen; the attempt while unplugged found no device to claim.
  EXPECT_EQ(station.counts().claims, 2);
  Packet reply{};
  EXPECT_EQ(usb_send(packet.data(), 61), 0);
  EXPECT_EQ(usb_receive(reply.data(), 64), 0);
  EXPECT_EQ(reply, numberedPacket(3));
}

TEST_F(UsbTransport, AReceiveUnderWayEndsWhenTheDeviceGoes) {
  EmulatedBaseStation &station = plugIn();
  recorder_.answer(BaseStationReply::silence());
  openQuietly();
  Packet packet = numberedPacket(1);
  ASSERT_EQ(usb_send(packet.data(), 61), 0);
  std::thread puller([&] {
    // Unplugging waits until the station has seen the receive. Any earlier, the receive could fail
    // at its start and the test would not cover one under way.
    station.waitFor([](const BaseStationCounts &n) { return n.inTransfers == 1; });
    station.unplug();
  });
  testing::internal::CaptureStderr();
  EXPECT_EQ(usb_receive(packet.data(), 64), LIBUSB_ERROR_NO_DEVICE) << "not after the time-out";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  puller.join();
  EXPECT_FALSE(usb_is_open());
}

TEST_F(UsbTransport, AnInterruptEndsAHungReceiveAndEveryLaterTransfer) {
  EmulatedBaseStation &station = plugIn();
  recorder_.answer(BaseStationReply::silence());
  openQuietly();
  Packet packet = numberedPacket(1);
  ASSERT_EQ(usb_send(packet.data(), 61), 0);
  std::thread stopper([&] {
    // As above, the receive must have reached the station first, so that the interrupt has a
    // transfer to cancel.
    station.waitFor([](const BaseStationCounts &n) { return n.inTransfers == 1; });
    usb_interrupt();
  });
  testing::internal::CaptureStderr();
  EXPECT_EQ(usb_receive(packet.data(), 64), LIBUSB_ERROR_INTERRUPTED);
  stopper.join();
  EXPECT_EQ(station.counts().discards, 1) << "cancelled, not timed out";
  EXPECT_LT(usb_send(packet.data(), 61), 0);
  // The one transfer counted is the command sent before the interrupt.
  EXPECT_EQ(station.counts().outTransfers, 1) << "nothing more reaches the device";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a cancel is no failure to tell";
  // Unlike an unplugging, an interrupt leaves the device held, so closing it is still to be done,
  // here by TearDown().
  EXPECT_TRUE(usb_is_open());
}

TEST_F(UsbTransport, ExchangesFromTheCommunicationThreadPairEachReplyWithItsCommand) {
  EmulatedBaseStation &station = plugIn();
  // Each reply echoes its command with the first byte turned over.
  station.setResponder([](std::span<const std::uint8_t> command) {
    // The station sees all 64 bytes although the length given is 61, so the echo is a full reply
    // and no short read.
    std::vector<std::uint8_t> reply(command.begin(), command.end());
    reply[0] = static_cast<std::uint8_t>(~reply[0]);
    return BaseStationReply::data(std::move(reply));
  });
  openQuietly();

  constexpr int kExchanges = 50;
  // Written by the comm thread alone and read after join(), so it needs no lock.
  std::vector<int> failures;
  std::thread comm([&] {
    for (int i = 0; i < kExchanges; ++i) {
      // Each command starts one higher than the last, so a reply that lags by one shows: exchange
      // 5 expects 250 as its first byte, while the reply to exchange 4 starts with 251.
      Packet command = numberedPacket(static_cast<unsigned char>(i));
      Packet reply{};
      if (usb_send(command.data(), 61) != 0 || usb_receive(reply.data(), 64) != 0) {
        failures.push_back(i);
        continue;
      }
      // Turning over the command's first byte makes it the expected reply; the other 63 bytes must
      // come back unchanged.
      command[0] = static_cast<unsigned char>(~command[0]);
      if (reply != command) failures.push_back(i);
    }
  });
  comm.join();

  EXPECT_TRUE(failures.empty()) << failures.size() << " exchanges went wrong";
  // Exact totals: one write and one read for each exchange, with no repeats.
  EXPECT_EQ(station.counts().outTransfers, kExchanges);
  EXPECT_EQ(station.counts().inTransfers, kExchanges);
}

}  // namespace
