// The whole library over real libusb on the emulated base station: the
// communication thread carries setters out and reports in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulated-base-station.h"
#include "messages.h"
#include "quibolink.h"

namespace {

using quibo::test::BaseStationCounts;
using quibo::test::BaseStationReply;
using quibo::test::EmulatedBaseStation;

// The position in this array is the robot's number: robot 0 answers to 0x0A01, robot 1 to 0x0A02.
constexpr int kAddr[2] = {0x0A01, 0x0A02};

// Answers every slot that carries a known address with a proximity report
// whose sensor 0 reads the robot's own number, and keeps the last command.
class Robots {
 public:
  // The returned closure keeps a pointer to this object, so a Robots must outlive the station; the
  // tests declare it first for that reason.
  quibo::test::BaseStationResponder responder() {
    return [this](std::span<const std::uint8_t> cmd) {
      std::vector<std::uint8_t> reply(64, 0);
      for (int k = 0; k < 4; ++k) {
        // Slots are 15 bytes long after one leading byte, with the address high byte first in
        // their last two. For slot 1 that is bytes 29 and 30; slot 3 reads up to byte 60, so a
        // shorter command must not get here.
        const int addr = (cmd[1 + 15 * k + 13] << 8) | cmd[1 + 15 * k + 14];
        for (int r = 0; r < 2; ++r) {
          if (addr != kAddr[r]) continue;
          // Reply slots are 16 bytes, so four fill the 64-byte packet. Robot 0 reports 40 and
          // robot 1 reports 41; a slot with neither address stays zero.
          reply[16 * k] = 3;
          reply[16 * k + 1] = static_cast<std::uint8_t>(40 + r);
        }
      }
      // The responder runs on umockdev's thread while the test reads. The count goes up before the
      // reply is queued, so a test can see a command whose exchange the library has not finished
      // yet.
      std::lock_guard lock(mutex_);
      last_.assign(cmd.begin(), cmd.end());
      ++commands_;
      return BaseStationReply::data(reply);
    };
  }
  // Returns a copy, empty until the first command has arrived.
  std::vector<std::uint8_t> last() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  int commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::uint8_t> last_;
  int commands_ = 0;
};

// Checks before it looks at the clock, so a condition that already holds succeeds without
// sleeping.
template <class Done>
bool eventually(Done done) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > bound) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(UsbLink, CommandsGoOutAndReportsComeIn) {
  Robots robots;
  EmulatedBaseStation station(robots.responder());
  startCommunication(kAddr, 2);
  setLeftSpeed(kAddr[1], 30);
  setRed(kAddr[1], 150);

  // Slot 1 carries robot 1: red at offset 16, right speed at 20, left at 21.
  EXPECT_TRUE(eventually([&] {
    // One snapshot, so that the size and both bytes belong to the same command. Speed 30 travels
    // as 0x80 + 30 = 0x9E, and the red value of 150 arrives limited to 100.
    const auto cmd = robots.last();
    return cmd.size() == 64 && cmd[21] == 0x9E && cmd[16] == 100;
  }));
  EXPECT_EQ(robots.last()[0], 0x27);
  // The right speed was never set, so it is 0x80 + 0.
  EXPECT_EQ(robots.last()[20], 0x80);
  EXPECT_TRUE(eventually([] { return getProximity(kAddr[0], 0) == 40; }));
  EXPECT_TRUE(eventually([] { return getProximity(kAddr[1], 0) == 41; }));
  EXPECT_EQ(waitForUpdate(kAddr[0], 2000000), 0);
  EXPECT_EQ(getRFQuality(kAddr[0]), 100.0);

  stopCommunication();
  EXPECT_TRUE(station.waitFor([](const BaseStationCounts &n) { return n.closes == 1; }));
  const BaseStationCounts n = station.counts();
  EXPECT_EQ(n.claims, 1);
  EXPECT_EQ(n.releases, 1);
  // Each command is paired with one read, and stopping must not split a pair.
  EXPECT_EQ(n.outTransfers, n.inTransfers);
  // Nothing moves once the link is down.
  const int after = robots.commands();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(robots.commands(), after);
}

TEST(UsbLink, StartsAgainAfterAStop) {
  Robots robots;
  EmulatedBaseStation station(robots.responder());
  for (int run = 1; run <= 3; ++run) {
    startCommunication(kAddr, 2);
    // The count runs on across restarts, so each run is measured from its own start and needs six
    // more commands.
    const int before = robots.commands();
    EXPECT_TRUE(eventually([&] { return robots.commands() > before + 5; })) << "run " << run;
    stopCommunication();
    // Closes add up over the runs: one after the first, three after the last.
    EXPECT_TRUE(station.waitFor([run](const BaseStationCounts &n) { return n.closes == run; }));
  }
  EXPECT_EQ(station.counts().opens, 3);
}

TEST(UsbLink, WithoutABaseStationNothingIsExchanged) {
  EmulatedBaseStation station = EmulatedBaseStation::unplugged();
  forgetMessages();
  // The capture spans both stops, and the exact comparison below fails if a retry prints the
  // message again.
  testing::internal::CaptureStderr();
  startCommunication(kAddr, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // an attempt to open it again
  EXPECT_EQ(getLinkState(), QUIBO_LINK_WAITING);
  stopCommunication();
  stopCommunication();  // a second stop is harmless
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not find/open device\n")
      << "the attempts while waiting are quiet";
  EXPECT_EQ(getIdFromAddress(kAddr[1]), 1) << "the addresses are still stored";
  EXPECT_EQ(waitForUpdate(kAddr[0], 20000), 1);
}

TEST(UsbLink, QualityWithoutABaseStationIsZero) {
  EmulatedBaseStation station = EmulatedBaseStation::unplugged();
  testing::internal::CaptureStderr();
  startCommunication(kAddr, 2);
  // Ends the capture and drops its text; GoogleTest allows only one stderr capture at a time.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(getRFQuality(kAddr[0]), 0.0);
  EXPECT_EQ(getRFQuality(kAddr[1]), 0.0);
  stopCommunication();
}

TEST(UsbLink, DeliveryNeedsTwoCommandPacketsAfterTheCall) {
  Robots robots;
  EmulatedBaseStation station(robots.responder());
  startCommunication(kAddr, 2);
  ASSERT_TRUE(eventually([&] { return robots.commands() > 3; }));
  for (int round = 0; round < 20; ++round) {
    // Right after a packet reached the base station, before the library has
    // moved the delivery state for it: that packet was built before the call.
    const int before = robots.commands();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Spins without sleeping, to make the call as close as possible to the packet's arrival.
    while (robots.commands() == before) {
      ASSERT_LT(std::chrono::steady_clock::now(), bound) << "no packet went out";
    }
    // Read again, as more packets may have arrived since the loop ended. With 8 here, the wait may
    // return only once the count is at least 10.
    const int atCall = robots.commands();
    ASSERT_EQ(waitForUpdate(kAddr[round % 2], 2'000'000), 0) << "round " << round;
    EXPECT_GE(robots.commands() - atCall, 2) << "round " << round;
  }
  stopCommunication();
}

TEST(UsbLink, BaseStationsAreListedAndTheChosenOneIsOpened) {
  Robots robots;
  EmulatedBaseStation station(robots.responder());
  QuiboBaseStation found[2] = {};
  ASSERT_EQ(listBaseStations(found, 2), 1);
  EXPECT_STREQ(found[0].path, "1-1") << "bus 1, port 1";
  EXPECT_STREQ(found[0].serial, "") << "the emulated device has no serial number";
  EXPECT_EQ(listBaseStations(nullptr, 0), 1) << "counted without an array";

  ASSERT_EQ(selectBaseStation("1-1"), 0);
  startCommunication(kAddr, 2);
  EXPECT_TRUE(eventually([&] { return robots.commands() > 3; }));
  stopCommunication();

  // Selecting a path succeeds though no device is there; the link then waits instead of opening
  // the station on port 1.
  ASSERT_EQ(selectBaseStation("1-2"), 0);
  forgetMessages();
  testing::internal::CaptureStderr();
  startCommunication(kAddr, 2);
  EXPECT_EQ(getLinkState(), QUIBO_LINK_WAITING);
  stopCommunication();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not find/open device\n");

  // As long as the whole field, which leaves no room for the terminating null.
  const std::string tooLong(sizeof(QuiboBaseStation::serial), 'x');
  EXPECT_EQ(selectBaseStation(tooLong.c_str()), -1);
  // The selection outlasts a stop, so it is reset here for the tests that follow.
  EXPECT_EQ(selectBaseStation(nullptr), 0) << "back to the first one found";
}

// A program that sets a robot's speed and then stops attending to it: past
// the command deadline the base station gets wheels 0 for it, the LEDs as
// they were; a command set again drives again.
TEST(UsbLink, ARobotUntouchedPastTheCommandDeadlineGetsWheelsZero) {
  Robots robots;
  EmulatedBaseStation station(robots.responder());
  setCommandTimeout(150);
  startCommunication(kAddr, 2);
  setLeftSpeed(kAddr[1], 30);
  setRightSpeed(kAddr[1], -30);
  setRed(kAddr[1], 70);
  const auto set = std::chrono::steady_clock::now();
  EXPECT_TRUE(eventually([&] { return robots.last().size() == 64 && robots.last()[21] == 0x9E; }));
  // Slot 1: red at 16, right speed at 20, left at 21.
  EXPECT_TRUE(eventually([&] {
    const auto cmd = robots.last();
    return cmd[20] == 0x80 && cmd[21] == 0x80;
  }));
  EXPECT_GE(std::chrono::steady_clock::now() - set, std::chrono::milliseconds(150))
      << "not before the deadline";
  EXPECT_EQ(robots.last()[16], 70) << "the LEDs kept";
  EXPECT_EQ(robots.last()[5], 0x80) << "robot 0, never driven, stays as it was";

  setLeftSpeed(kAddr[1], 30);
  EXPECT_TRUE(eventually([&] { return robots.last()[21] == 0x9E; })) << "set again, it drives";
  setCommandTimeout(0);
  stopCommunication();
}

}  // namespace
