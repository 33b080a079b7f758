// The pause, with the link down: whose it is, what ends it, and what a child
// process keeps of it.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "api-fixture.h"
#include "pause.h"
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

// In a child process only the forking thread lives on: the pause of the
// thread that did not come along, and a packet build under way, are gone.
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
  const pid_t child = fork();
  if (child == 0) {
    forgetPausesAfterFork();
    int failed = 0;
    if (stopTransmissionFlag.load() != 1 || packetBuilding.load()) failed |= 1;
    resumeTransferData();
    if (stopTransmissionFlag.load() != 0) failed |= 2;
    _exit(failed);
  }
  packetBuilding = false;
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other pause or the build kept, 2: own pause kept";

  release = true;
  other.join();
  EXPECT_EQ(stopTransmissionFlag.load(), 1u) << "the parent keeps both until they end";
  resumeTransferData();
}

}  // namespace
}  // namespace apitest
