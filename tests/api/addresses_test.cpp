// The address list: its count, stored indices, and duplicate addresses.
#include <climits>
#include <functional>

#include "api-fixture.h"
#include "robot-table.h"

namespace apitest {
namespace {

// Consecutive addresses make the expected index plain: base + i belongs at index i.
std::vector<int> addressesFrom(int base, int n) {
  std::vector<int> addrs(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) addrs[static_cast<size_t>(i)] = base + i;
  return addrs;
}

TEST_F(Api, CountsOutsideTheTableAreCutToIt) {
  struct Case {
    int count;
    int given;  // elements in the caller's array, which must not be read past
    int inUse;
  };
  // Negative counts act as 0 and counts above 100 act as 100. With 101 the array still has only
  // 100 elements, so the count has to be cut before the copying starts, not after.
  const Case cases[] = {{0, 0, 0},       {-1, 0, 0},      {INT_MIN, 0, 0},  {1, 1, 1},
                        {100, 100, 100}, {101, 100, 100}, {1000, 100, 100}, {INT_MAX, 100, 100}};
  const auto before = addressesFrom(0x0300, 100);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count);
    // Filling all 100 entries first gives every case the same start, whatever count the previous
    // case left behind.
    setRobotAddresses(before.data(), 100);
    const auto given = addressesFrom(0x0400, c.given);
    // On the heap and exactly as long as given, so a read past it shows under ASan.
    const std::vector<int> heapCopy(given.begin(), given.end());
    // With nothing to give, the pointer is null, so a count of zero or less must return without
    // touching it.
    setRobotAddresses(heapCopy.empty() ? nullptr : heapCopy.data(), c.count);
    for (int i = 0; i < c.inUse; ++i) EXPECT_EQ(getIdFromAddress(0x0400 + i), i);
    // The first entry past the count is the one an off-by-one would expose. For count 1 that is
    // before[1], 0x0301, which must not be found. With 100 in use there is no such entry, and
    // before[100] would lie past the vector.
    if (c.inUse < 100) {
      EXPECT_EQ(getIdFromAddress(before[static_cast<size_t>(c.inUse)]), -1) << "not in use";
    }
  }
}

TEST_F(Api, ShrinkingKeepsTheOldEntriesAndGrowingRewritesOnlyAddresses) {
  const std::vector<int> four = {0x0500, 0x0501, 0x0502, 0x0503};
  useRobots(four);
  setRed(0x0503, 42);
  setRobotAddresses(four.data(), 0);
  for (int a : four) EXPECT_EQ(getIdFromAddress(a), -1);
  setRobotAddresses(four.data(), 2);
  EXPECT_EQ(getIdFromAddress(0x0503), -1);
  EXPECT_EQ(commandSlot(exchange(), 3),
            (CommandSlot{0, 0, 0, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
      << "an entry beyond the count goes out as a zero entry";

  // Only index 3 differs from the first list. The red level 42 was set through 0x0503, and it now
  // goes out under 0x0513: command values stay with the index, not with the address.
  const std::vector<int> grown = {0x0500, 0x0501, 0x0502, 0x0513};
  setRobotAddresses(grown.data(), 4);
  EXPECT_EQ(getIdFromAddress(0x0513), 3);
  const Packet p = exchange();
  EXPECT_EQ(scripted::slotAddress(p, 3), 0x0513);
  EXPECT_EQ(slotByte(p, 3, kRed), 42);
}

TEST_F(Api, SetRobotAddressStoresButDoesNotCount) {
  useRobots({0x0520, 0x0521});
  setRobotAddress(2, 0x0522);
  EXPECT_EQ(getIdFromAddress(0x0522), -1);
  EXPECT_EQ(scripted::slotAddress(exchange(), 2), 0) << "not sent while beyond the count";
  currNumRobots = 3;  // the count alone covers it, as openRobotComm's does
  EXPECT_EQ(getIdFromAddress(0x0522), 2);
  EXPECT_EQ(scripted::slotAddress(exchange(), 2), 0x0522);
  // Back to two in use, so index 1 is written while it counts: the new address is found at once
  // and the one it replaced is gone.
  currNumRobots = 2;
  setRobotAddress(1, 0x0531);
  EXPECT_EQ(getIdFromAddress(0x0531), 1);
  EXPECT_EQ(getIdFromAddress(0x0521), -1);
  // Outside the table: ignored, and nothing beside it is written.
  for (int index : {-1, 100, 1000, INT_MIN, INT_MAX}) setRobotAddress(index, 0x0599);
  EXPECT_EQ(getIdFromAddress(0x0599), -1);
  EXPECT_EQ(getIdFromAddress(0x0520), 0);
}

TEST_F(Api, DuplicateAddressesReachOnlyTheLowerIndex) {
  constexpr int kTwice = 0x0540;
  useRobots({kTwice, 0x0541});
  const std::vector<int> twice = {kTwice, kTwice};
  setRobotAddresses(twice.data(), 2);
  EXPECT_EQ(getIdFromAddress(kTwice), 0);

  // Setters look the robot up by address and stop at the first match, so index 0 takes the colour
  // and the flag while index 1 stays at zero.
  setRed(kTwice, 50);
  turnOnBackIR(kTwice);
  Packet p = exchange();
  EXPECT_EQ(slotByte(p, 0, kRed), 50);
  EXPECT_EQ(slotByte(p, 0, kFirstFlags), 0x01);
  EXPECT_EQ(slotByte(p, 1, kRed), 0);
  EXPECT_EQ(slotByte(p, 1, kFirstFlags), 0);
  EXPECT_EQ(scripted::slotAddress(p, 1), kTwice) << "the higher entry is still sent";

  // The two reports carry different readings, 11 and 22, so the value read back tells which slot
  // the address resolved to.
  std::array<ReplySlot, 4> slots;
  slots.fill(replyOfType(8));
  slots[0] = report(3, {11});
  slots[1] = report(3, {22});
  exchangeWith(slots);
  EXPECT_EQ(getProximity(kTwice, 0), 11);
}

TEST_F(Api, LookupFollowsEveryKindOfAddressWrite) {
  constexpr int kA = 0x0580, kB = 0x0581;
  // kA stands at indices 2 and 6, so readdressing the lower one must bring the higher one to
  // light.
  const std::vector<int> ten = {1, 2, kA, 4, 5, 6, kA, 8, 9, 10};
  useRobots(ten);
  struct Step {
    const char *what;
    std::function<void()> write;
    int foundA, foundB;
  };
  const unsigned char flags[2] = {0, 0};
  // The steps build on one another: each starts from the table the one before left, so their order
  // can't change without reworking the expected indices.
  const std::vector<Step> steps = {
      {"as listed: the lower of two", [] {}, 2, -1},
      {"the lower one readdressed", [] { setRobotAddress(2, kB); }, 6, 2},
      {"the other one too", [] { setRobotAddress(6, kB); }, -1, 2},
      {"one beyond the count", [] { setRobotAddress(12, kA); }, -1, 2},
      {"the count covers it", [] { setRobotAddresses(std::vector<int>(13, 77).data(), 13); }, -1,
       -1},
      {"but the list rewrote it", [] { setRobotAddress(12, kA); }, 12, -1},
      {"the list shorter", [&] { setRobotAddresses(ten.data(), 10); }, 2, -1},
      {"complete packets for all",
       [&] {
         // Index 2 becomes kB while index 6 keeps kA, hence 6 and 2. The flags take two bytes a
         // robot, 20 for ten.
         std::vector<int> addrs = ten;
         addrs[2] = kB;
         const std::vector<unsigned char> bytes(10, 0), flagBytes(20, 0);
         const std::vector<signed char> speeds(10, 0);
         setCompletePacketForAll(addrs.data(), bytes.data(), bytes.data(), bytes.data(),
                                 flagBytes.data(), speeds.data(), speeds.data(), bytes.data());
       },
       6, 2},
      {"one robot by message", [&] { sendMessageToRobot(kA, 0, 0, 0, flags, 0, 0, 0, 0); }, 0, -1},
  };
  // Both addresses are looked up after every write, so an answer remembered from an earlier step
  // would show up as a mismatch.
  for (const Step &step : steps) {
    step.write();
    EXPECT_EQ(getIdFromAddress(kA), step.foundA) << step.what;
    EXPECT_EQ(getIdFromAddress(kB), step.foundB) << step.what;
  }
}

// Lookup compares the whole int, while a packet slot carries only the low 16 bits: 0x10560 and
// 0x20560 both go out as 0x0560, yet 0x0560 itself is not found.
TEST_F(Api, AddressesDifferingAboveBit15AreDifferentRobotsWithOneAddressOnTheWire) {
  useRobots({0x10560, 0x20560});
  EXPECT_EQ(getIdFromAddress(0x10560), 0);
  EXPECT_EQ(getIdFromAddress(0x20560), 1);
  EXPECT_EQ(getIdFromAddress(0x0560), -1);
  const Packet p = exchange();
  EXPECT_EQ(scripted::slotAddress(p, 0), 0x0560);
  EXPECT_EQ(scripted::slotAddress(p, 1), 0x0560);
}

}  // namespace
}  // namespace apitest
