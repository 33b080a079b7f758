// The link in a child process of fork(): down, whatever the parent's link and
// its other threads were doing at the fork, and the child's own to start.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "forked-child.h"
#include "link-fixture.h"
#include "messages.h"
#include "pause.h"

namespace linktest {
namespace {

using quibo::test::ChildReport;
using quibo::test::ForkedChild;
using quibo::test::kChildMayStartThreads;

// Another thread that does something of the library's and stays in the
// middle of it until the holder goes: step(gate) calls gate.stay() there.
class HeldThread {
 public:
  class Gate {
   public:
    void stay() {
      std::unique_lock lock(mutex_);
      reached_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }

   private:
    friend class HeldThread;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false, released_ = false;
  };

  explicit HeldThread(std::function<void(Gate &)> step)
      : thread_([this, step = std::move(step)] { step(gate_); }) {
    std::unique_lock lock(gate_.mutex_);
    gate_.changed_.wait(lock, [this] { return gate_.reached_; });
  }
  ~HeldThread() {
    {
      std::lock_guard lock(gate_.mutex_);
      gate_.released_ = true;
    }
    gate_.changed_.notify_all();
    thread_.join();
  }

 private:
  Gate gate_;
  std::thread thread_;
};

// A caller thread that holds a pause.
void holdAPause(HeldThread::Gate &gate) {
  stopTransferData();
  gate.stay();
  resumeTransferData();
}

// A thread inside the program's message handler.
void stayInTheHandler(HeldThread::Gate &gate) {
  setLinkMessageHandler(
      [](const char *, int, void *context) { static_cast<HeldThread::Gate *>(context)->stay(); },
      &gate);
  report(Message::ClaimFailed, -6);
  setLinkMessageHandler(nullptr, nullptr);
}

TEST_F(Link, AChildOfForkFindsTheLinkDownAndStartsItsOwn) {
  const auto addrs = addressesFrom(0x6200, 4);
  const unsigned char noFlags[2] = {0, 0};
  forgetMessages();     // the handler's line is not held back by earlier ones
  setLinkPriority(10);  // where allowed, the parent's thread runs at it
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(5));
  // At the fork, one caller thread holds a pause and another waits in
  // sendMessageToRobot (which the pause keeps from being delivered).
  std::optional<HeldThread> otherCaller(std::in_place, holdAPause);
  std::optional<HeldThread> inHandler(std::in_place, stayInTheHandler);
  std::thread sender([&] { sendMessageToRobot(addrs[0], 0, 0, 0, noFlags, 0, 0, 0, 5'000'000); });
  EXPECT_TRUE(pollUntil([&] { return getIdFromAddress(addrs[1]) < 0; }))
      << "the sender made the table one robot long";
  // As if the thread were building a packet when the fork came: the pause
  // holds it still, so the flag is the test's for the moment.
  packetBuilding.store(true);
  ForkedChild child([&](ChildReport &report) {
    report.expect(getLinkState() == QUIBO_LINK_DOWN, "the link reads down");
    QuiboLinkStats stats{};
    stats.size = sizeof stats;
    report.expect(getLinkStats(&stats) == 0 && stats.linkPriority == 0,
                  "no thread, no priority in force");
    stopTransferData();  // returns: no packet is being built here
    report.expect(getLinkState() == QUIBO_LINK_DOWN, "paused, the link still reads down");
    resumeTransferData();
    enableObstacleAvoidance(addrs[0]);
    report.expect((getFlagTX(addrs[0], 0) & QUIBO_FLAG1_OBSTACLE_AVOIDANCE) != 0,
                  "a setter stores, a getter reads");
    report.expect(getIdFromAddress(addrs[0]) == 0, "the table is the parent's");
    report.expect(waitForUpdate(addrs[0], 30'000) == 1, "a delivery wait times out");
    report.expect(sendMessageToRobot(addrs[0], 1, 2, 3, noFlags, 0, 0, 0, 30'000) == 1,
                  "a send times out, whoever was sending in the parent");
    stopCommunication();                      // harmless: nothing of the parent's to end or close
    setLinkMessageHandler(nullptr, nullptr);  // returns: no handler runs here

    // The other caller's pause is not in the child: a start exchanges.
    if (!kChildMayStartThreads) return;
    const size_t before = scripted::exchanges();
    const int opensBefore = scripted::opens();
    startCommunication(addrs.data(), 4);
    report.expect(getLinkState() == QUIBO_LINK_RUNNING, "a start in the child runs");
    report.expect(scripted::opens() == opensBefore + 1, "the start opens the base station");
    report.expect(scripted::waitForExchanges(before + 5, 5s), "the child's link exchanges");
    stopCommunication();
    report.expect(getLinkState() == QUIBO_LINK_DOWN, "and stops");
  });
  packetBuilding.store(false);
  const std::string verdict = child.forked() ? child.finish(10s) : "fork failed";

  // The parent's link went on as it was: paused by the other caller, then on.
  EXPECT_EQ(getLinkState(), QUIBO_LINK_PAUSED);
  const size_t paused = scripted::exchanges();
  inHandler.reset();
  otherCaller.reset();
  sender.join();
  EXPECT_EQ(verdict, "");
  EXPECT_TRUE(scripted::waitForExchanges(paused + 5));
  EXPECT_EQ(scripted::closes(), 0) << "the child closed nothing of the parent's";
  setLinkPriority(0);
}

}  // namespace
}  // namespace linktest
