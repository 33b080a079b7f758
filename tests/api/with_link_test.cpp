// The caller interface with the real communication thread over the scripted
// transport: delivery waits that succeed, waits whose robot leaves the robots
// in use, and a four-robot program from open to close.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "api-fixture.h"
#include "delivery-state.h"
#include "poll-until.h"
#include "robot-table.h"

namespace apitest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ApiWithLink : public Api {
 protected:
  void SetUp() override {
    stopCommunication();
    Api::SetUp();
  }
  void TearDown() override {
    stopCommunication();
    resumeTransferData();
  }

  // A command packet built after this call: the second one sent from now on.
  static Packet packetBuiltFromNowOn() {
    const size_t done = scripted::exchanges();
    EXPECT_TRUE(scripted::waitForExchanges(done + 2));
    return scripted::sent()[done + 1].bytes;
  }
};

TEST_F(ApiWithLink, WaitForUpdateReturnsOnceDelivered) {
  const std::vector<int> addrs = {0x0810, 0x0811, 0x0812, 0x0813};
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(1));
  EXPECT_EQ(waitForUpdate(0x0812, 5'000'000), 0);
  EXPECT_EQ(messageIsSent(0x0812), 1);
}

// In the low-CPU mode the waits sleep: the exchange that delivers ends
// them, long before a time-out of half a minute, in whichever group.
TEST_F(ApiWithLink, TheDeliveringExchangeEndsTheWaitAtOnce) {
  std::vector<int> addrs;
  for (int i = 0; i < 8; ++i) addrs.push_back(0x0818 + i);
  startCommunication(addrs.data(), 8);
  ASSERT_TRUE(scripted::waitForExchanges(1));
  const unsigned char flags[2] = {0, 0};
  const std::function<int()> waits[] = {
      [&] { return waitForUpdate(addrs[6], 30'000'000); },
      [&] { return waitForUpdate(addrs[1], 30'000'000); },
      [&] { return sendMessageToRobot(addrs[0], 1, 2, 3, flags, 0, 0, 0, 30'000'000); }};
  for (const auto &wait : waits) {
    const auto start = Clock::now();
    EXPECT_EQ(wait(), 0);
    EXPECT_LT(Clock::now() - start, 5s);
  }
}

TEST_F(ApiWithLink, WaitForUpdateTimesOutWhenNoReportArrives) {
  const std::vector<int> addrs = {0x0820};
  scripted::setResponder(scripted::answerAll(0));
  startCommunication(addrs.data(), 1);
  ASSERT_TRUE(scripted::waitForExchanges(1));
  const auto start = Clock::now();
  EXPECT_EQ(waitForUpdate(0x0820, 100'000), 1);
  EXPECT_GE(Clock::now() - start, 100ms);
}

TEST_F(ApiWithLink, WaitForUpdateTimesOutWhileThePauseLasts) {
  const std::vector<int> addrs = {0x0828};
  startCommunication(addrs.data(), 1);
  ASSERT_TRUE(scripted::waitForExchanges(1));
  stopTransferData();
  EXPECT_EQ(waitForUpdate(0x0828, 100'000), 1);
  resumeTransferData();
  EXPECT_EQ(waitForUpdate(0x0828, 5'000'000), 0);
}

TEST_F(ApiWithLink, SendMessageToRobotDeliversAndTheLinkServesOnlyIt) {
  std::vector<int> addrs;
  for (int i = 0; i < 8; ++i) addrs.push_back(0x0830 + i);
  startCommunication(addrs.data(), 8);
  ASSERT_TRUE(scripted::waitForExchanges(2));
  const unsigned char flags[2] = {0x40, 0x00};
  EXPECT_EQ(sendMessageToRobot(0x0835, 200, 2, 3, flags, 30, -30, 0x81, 5'000'000), 0);
  EXPECT_EQ(messageIsSent(0x0835), 1);

  const Packet p = packetBuiltFromNowOn();
  EXPECT_EQ(commandSlot(p, 0),
            (CommandSlot{200, 3, 2, 0x40, 0x1E, 0x9E, 0x81, 0x00, 0, 0, 0, 0, 0, 0x08, 0x35}));
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(scripted::slotAddress(packetBuiltFromNowOn(), 0), 0x0835) << "group 0 only";
  }
}

// A wait under way while another thread changes the robots in use. Until
// the change every reply is lost, so nothing can have been delivered; from
// then on every slot is answered with a report. A robot that left, or whose
// entry now holds another robot, is not delivered, and its wait says so at
// once; a robot that stays in use is delivered.
struct ChangeDuringAWait {
  const char *name;
  std::function<void(const std::vector<int> &list)> change;
  bool robotStays;
};

void PrintTo(const ChangeDuringAWait &c, std::ostream *os) { *os << c.name; }

class WaitWhileTheListChanges : public ApiWithLink,
                                public testing::WithParamInterface<ChangeDuringAWait> {};

TEST_P(WaitWhileTheListChanges, EndsWithZeroOnlyForItsOwnRobot) {
  const std::vector<int> list = {0x08A0, 0x08A1, 0x08A2, 0x08A3};
  const int robot = list[2];
  scripted::setResponder(scripted::answerAll(0));
  startCommunication(list.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(1));

  const uint32_t beforeTheWait = lastMessageSentFlag[2].load();
  std::atomic<int> result{-1};
  const auto start = Clock::now();
  std::thread waiter([&] { result = waitForUpdate(robot, 8'000'000); });
  // The wait has begun once it has reset the robot's delivery state: the count
  // of resets above the state byte moves (the exchanges move only the state).
  const auto resets = [] { return lastMessageSentFlag[2].load() >> 8; };
  ASSERT_TRUE(quibo::test::pollUntil([&] { return resets() != beforeTheWait >> 8; }));
  GetParam().change(list);
  scripted::setResponder(scripted::answerAll(8));
  waiter.join();

  EXPECT_EQ(result.load(), GetParam().robotStays ? 0 : 1);
  EXPECT_LT(Clock::now() - start, 4s) << "well before the time-out";
}

const unsigned char kNoFlags[2] = {0, 0};

INSTANTIATE_TEST_SUITE_P(
    Changes, WaitWhileTheListChanges,
    testing::Values(
        ChangeDuringAWait{"SendMessageToRobotForAnother",
                          [](const std::vector<int> &list) {
                            EXPECT_EQ(
                                sendMessageToRobot(list[3], 0, 0, 0, kNoFlags, 0, 0, 0, 50'000), 1);
                          },
                          false},
        ChangeDuringAWait{"ShorterList",
                          [](const std::vector<int> &list) { setRobotAddresses(list.data(), 2); },
                          false},
        ChangeDuringAWait{"StartWithoutIt",
                          [](const std::vector<int> &list) {
                            const std::vector<int> others = {list[0], list[1], list[3]};
                            startCommunication(others.data(), 3);
                          },
                          false},
        ChangeDuringAWait{"MovedToAnotherPlace",
                          [](const std::vector<int> &list) {
                            const std::vector<int> moved = {list[2], list[0], list[1], list[3]};
                            setRobotAddresses(moved.data(), 4);
                          },
                          false},
        ChangeDuringAWait{"PlaceGivenToAnotherAndBack",
                          [](const std::vector<int> &list) {
                            setRobotAddress(2, 0x08B0);
                            setCompletePacket(0x08B0, 9, 9, 9, kNoFlags, 0, 0, 0x99);
                            setRobotAddress(2, list[2]);
                          },
                          false},
        ChangeDuringAWait{"LeftAndTakenBack",
                          [](const std::vector<int> &list) {
                            setRobotAddresses(list.data(), 2);
                            setRobotAddresses(list.data(), 4);
                          },
                          false},
        ChangeDuringAWait{"LongerList",
                          [](const std::vector<int> &list) {
                            std::vector<int> longer = list;
                            longer.push_back(0x08A4);
                            setRobotAddresses(longer.data(), 5);
                          },
                          true},
        ChangeDuringAWait{"StartWithTheSameList",
                          [](const std::vector<int> &list) {
                            startCommunication(list.data(), static_cast<int>(list.size()));
                          },
                          true}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(ApiWithLink, FourRobotProgramFromOpenToClose) {
  const int addrs[4] = {3, 7, 12, 15};
  setRobotAddresses(addrs, 4);
  setLeftSpeed(7, 0);
  // No robot in use, as in a freshly loaded library: the call leaves nothing.
  setRobotAddresses(nullptr, 0);
  setLeftSpeed(7, 50);

  openRobotComm();
  for (int i = 0; i < 4; ++i) setRobotAddress(i, addrs[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(getIdFromAddress(addrs[i]), i);
  setRobotAddress(4, 20);
  EXPECT_EQ(getIdFromAddress(20), -1) << "the table is four robots long";

  Packet p = packetBuiltFromNowOn();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(scripted::slotAddress(p, k), addrs[k]);
  EXPECT_EQ(slotByte(p, 1, kLeftSpeed), 0x80);

  setLeftSpeed(7, 50);
  std::array<unsigned char, 4> red = {150, 20, 100, 101};
  setRed4(red.data());
  EXPECT_EQ(red, (std::array<unsigned char, 4>{100, 20, 100, 100}));
  p = packetBuiltFromNowOn();
  EXPECT_EQ(slotByte(p, 1, kLeftSpeed), 0xB2);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(slotByte(p, k, kRed), red[static_cast<size_t>(k)]);

  std::array<int, 33> prox;
  prox.fill(-7);
  getAllProximity4(prox.data());
  EXPECT_EQ(prox[32], -7) << "32 ints, no more";

  closeRobotComm();
  EXPECT_EQ(scripted::opens(), 1);
  EXPECT_EQ(scripted::closes(), 1);
  const size_t atClose = scripted::exchanges();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(scripted::exchanges(), atClose);
}

// Every call that sets the number of robots in use, with the link up or down.
TEST_F(ApiWithLink, NumberOfRobotsFollowsEveryCallThatSetsIt) {
  const std::vector<int> addrs = {0x0850, 0x0851, 0x0852, 0x0853, 0x0854, 0x0855, 0x0856};
  const unsigned char flags[2] = {0, 0};
  struct Case {
    const char *call;
    std::function<void()> make;
    int inUse;
  };
  const Case cases[] = {
      {"setRobotAddresses 3", [&] { setRobotAddresses(addrs.data(), 3); }, 3},
      {"setRobotAddresses -1", [&] { setRobotAddresses(addrs.data(), -1); }, 0},
      {"startCommunication 7", [&] { startCommunication(addrs.data(), 7); }, 7},
      {"setRobotAddress", [&] { setRobotAddress(9, 0x0859); }, 7},
      {"sendMessageToRobot", [&] { sendMessageToRobot(0x0851, 0, 0, 0, flags, 0, 0, 0, 0); }, 1},
      {"openRobotComm", [] { openRobotComm(); }, 4},
      {"stopCommunication", [] { stopCommunication(); }, 4},
      {"setRobotAddresses 0", [&] { setRobotAddresses(nullptr, 0); }, 0},
  };
  for (const Case &c : cases) {
    c.make();
    EXPECT_EQ(getNumRobots(), c.inUse) << "after " << c.call;
  }
  std::vector<int> many(150, 0x0860);
  setRobotAddresses(many.data(), 150);
  EXPECT_EQ(getNumRobots(), 100) << "cut to the table";
}

}  // namespace
}  // namespace apitest
