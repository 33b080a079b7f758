// The pause, with the link down: whose it is, what ends it, and what a child
// process keeps of it.
#include "pause.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "api-fixture.h"
#include "forked-child.h"
#include "poll-until.h"

namespace apitest {
namespace {

// A pause belongs to the caller that took it: another caller's resume does
// not end it, and one caller's second pause is still one pause.
TEST_F(Api, EachCallerEndsOnlyItsOwnPause) {
  stopTransferData();
  stopTransferData();
  std::thread other([] {
    resumeTransferData();
    EXPECT_NE(stopTransmissionFlag.load(), 0u) << "not its pause to end";
    stopTransferData();
    resumeTransferData();
  });
  other.join();
  EXPECT_NE(stopTransmissionFlag.load(), 0u);
  resumeTransferData();
  EXPECT_EQ(stopTransmissionFlag.load(), 0u);
}

TEST_F(Api, AThreadThatEndsGivesItsPauseBack) {
  std::thread([] { stopTransferData(); }).join();
  EXPECT_EQ(stopTransmissionFlag.load(), 0u) << "a pause of a thread that has gone";

  // Only its own, and only once: one it ended itself is not given back again.
  stopTransferData();
  std::thread([] {
    stopTransferData();
    stopTransferData();
  }).join();
  std::thread([] {
    stopTransferData();
    resumeTransferData();
  }).join();
  EXPECT_EQ(stopTransmissionFlag.load(), 1u) << "this thread's pause stands";
  resumeTransferData();
  EXPECT_EQ(stopTransmissionFlag.load(), 0u);
}

TEST_F(Api, SendMessageToRobotNeitherTakesNorEndsTheCallersPause) {
  useRobots({0x06B0});
  const unsigned char flags[2] = {0, 0};
  stopTransferData();
  EXPECT_EQ(sendMessageToRobot(0x06B1, 1, 2, 3, flags, 4, 5, 6, 20'000), 1);
  EXPECT_EQ(stopTransmissionFlag.load(), 1u) << "the caller's pause goes on";
  EXPECT_EQ(getIdFromAddress(0x06B1), 0) << "the command is in the table";
  resumeTransferData();
  EXPECT_EQ(stopTransmissionFlag.load(), 0u) << "and the caller's one resume ends it";

  EXPECT_EQ(sendMessageToRobot(0x06B1, 1, 2, 3, flags, 4, 5, 6, 20'000), 1);
  EXPECT_EQ(stopTransmissionFlag.load(), 0u) << "a pause of its own, ended";
}

// In a child process only the forking thread lives on: the library forgets
// the pause of the thread that did not come along, and a packet build under
// way, by itself.
TEST_F(Api, AForkedChildForgetsThePausesOfThreadsThatDidNotComeWithIt) {
  std::atomic<bool> holding{false}, release{false};
  std::thread other([&] {
    stopTransferData();
    holding = true;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    resumeTransferData();
  });
  ASSERT_TRUE(quibo::test::pollUntil([&] { return holding.load(); }));
  stopTransferData();
  packetBuilding = true;  // as during a build on the communication thread
  quibo::test::ForkedChild child([](quibo::test::ChildReport &report) {
    report.expect(stopTransmissionFlag.load() == 1, "only the forking thread's pause is kept");
    report.expect(!packetBuilding.load(), "no packet is being built");
    resumeTransferData();
    report.expect(stopTransmissionFlag.load() == 0, "its own resume ends it");
  });
  packetBuilding = false;
  EXPECT_EQ(child.forked() ? child.finish(std::chrono::seconds(10)) : "fork failed", "");

  release = true;
  other.join();
  EXPECT_EQ(stopTransmissionFlag.load(), 1u) << "the parent keeps both until they end";
  resumeTransferData();
}

}  // namespace
}  // namespace apitest
