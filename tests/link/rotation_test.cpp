// Which group each exchange serves, read from the address bytes on the wire.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "link-fixture.h"
#include "robot-table.h"

namespace linktest {
namespace {

// The group after g when `groups` groups hold robots in use.
int nextGroup(int g, int groups) { return g + 1 >= groups ? 0 : g + 1; }

TEST_F(Link, GroupsTakeTurnsOverTheRobotsInUse) {
  constexpr int kBase = 0x1000;
  const auto all = addressesFrom(kBase, 100);
  for (int robots : {0, 1, 2, 3, 4, 5, 8, 100}) {
    SCOPED_TRACE(testing::Message() << robots << " robots");
    scripted::reset();
    // Every entry distinctive, also those beyond the count, which must go
    // out as zero entries in a group's other slots.
    setRobotAddresses(all.data(), 100);
    // Paused, so that the first exchange already sees the new count.
    stopTransferData();
    startCommunication(all.data(), robots);
    resumeTransferData();
    const int groups = (robots + 3) / 4;
    const size_t n = static_cast<size_t>(2 * std::max(groups, 1) + 3);
    ASSERT_TRUE(scripted::waitForExchanges(n));
    stopCommunication();

    const auto packets = scripted::sent();
    // The first exchange serves the group where the previous run left off.
    int expected = groupOf(packets[0].bytes, kBase, robots);
    ASSERT_GE(expected, 0);
    for (size_t j = 1; j < n; ++j) {
      expected = nextGroup(expected, groups);
      EXPECT_EQ(groupOf(packets[j].bytes, kBase, robots), expected) << "exchange " << j;
    }
  }
}

TEST_F(Link, ShrinkingWhileGroupOneIsNextServesItOnceMore) {
  constexpr int kBase = 0x2000;
  const auto addrs = addressesFrom(kBase, 8);
  setRobotAddresses(addrs.data(), 8);  // the thread's first exchanges see 8 robots too
  // The first exchange for group 0 waits in its receive until this thread
  // has paused the link: that exchange completes, and group 1 is next.
  std::mutex m;
  std::condition_variable cv;
  bool inside = false, paused = false;
  scripted::setResponder([&](const scripted::Packet &command, uint8_t *reply) {
    if (groupOf(command, kBase) == 0) {
      std::unique_lock lock(m);
      if (!inside) {
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return paused; });
      }
    }
    for (int k = 0; k < 4; ++k) scripted::replySlot(reply, k)[0] = 8;
    return 0;
  });
  startCommunication(addrs.data(), 8);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return inside; }));
    stopTransferData();
    paused = true;
    cv.notify_all();
  }
  ASSERT_TRUE(pollUntil([&] { return currPacketId.load() == 1; }, 10s));

  const size_t next = scripted::sent().size();
  setRobotAddresses(addrs.data(), 4);
  resumeTransferData();
  ASSERT_TRUE(scripted::waitForExchanges(next + 4));
  stopCommunication();

  const auto packets = scripted::sent();
  // Group 1 once more, now with no robot of it in use: all four zero entries.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(scripted::slotAddress(packets[next].bytes, k), 0);
  for (size_t j = next + 1; j < next + 4; ++j) {
    EXPECT_EQ(groupOf(packets[j].bytes, kBase), 0) << "exchange " << j - next;
  }
}

TEST_F(Link, EveryPacketCarriesTheLeadByteAndAZeroTail) {
  auto addrs = addressesFrom(0x5000, 100);
  addrs[99] = 0xFFFF;
  setRobotAddresses(addrs.data(), 100);
  // The last slot of the last group with every byte set: nothing of it may
  // spill into bytes 61 to 63.
  const unsigned char flags[2] = {0xFF, 0xFF};
  setCompletePacket(0xFFFF, 0xFF, 0xFF, 0xFF, flags, -1, -1, 0xFF);
  startCommunication(addrs.data(), 100);
  ASSERT_TRUE(scripted::waitForExchanges(60));
  stopCommunication();

  int lastGroupServed = 0;
  for (const auto &p : scripted::sent()) {
    EXPECT_EQ(p.bytes[0], 0x27);
    EXPECT_EQ(p.bytes[61], 0);
    EXPECT_EQ(p.bytes[62], 0);
    EXPECT_EQ(p.bytes[63], 0);
    if (scripted::slotAddress(p.bytes, 3) == 0xFFFF) ++lastGroupServed;
  }
  EXPECT_GE(lastGroupServed, 1);
}

}  // namespace
}  // namespace linktest
