// Bringing the link up and down: repeatedly, twice, without a start, and
// without a base station. There is never more than one thread exchanging.
#include <string>

#include "link-fixture.h"

namespace linktest {
namespace {

// True when no exchange takes place for a while.
bool staysQuiet() {
  const size_t before = scripted::exchanges();
  std::this_thread::sleep_for(100ms);
  return scripted::exchanges() == before;
}

TEST_F(Link, StartAndStopManyTimesInARow) {
  const auto addrs = addressesFrom(0x4000, 4);
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    const bool fourRobotFamily = round % 2 == 1;
    if (fourRobotFamily)
      openRobotComm();
    else
      startCommunication(addrs.data(), 4);
    if (round % 50 == 0) {
      ASSERT_TRUE(scripted::waitForExchanges(scripted::exchanges() + 1));
    }
    if (fourRobotFamily)
      closeRobotComm();
    else
      stopCommunication();
  }
  EXPECT_EQ(scripted::opens(), kRounds);
  EXPECT_EQ(scripted::closes(), kRounds);
  EXPECT_TRUE(staysQuiet());
}

TEST_F(Link, StopWithoutStartIsHarmless) {
  stopCommunication();
  closeRobotComm();
  EXPECT_EQ(scripted::closes(), 0) << "no close of a device that is not held";

  const auto addrs = addressesFrom(0x4080, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(1));
  // The first of these three calls ends the link. The other two find nothing held, so the count of
  // closes stays at one.
  stopCommunication();
  stopCommunication();
  closeRobotComm();
  EXPECT_EQ(scripted::closes(), 1);
}

struct SecondStart {
  const char *name;
  bool fourRobotFamily;
};

void PrintTo(const SecondStart &c, std::ostream *os) { *os << c.name; }

class LinkSecondStart : public Link, public testing::WithParamInterface<SecondStart> {};

TEST_P(LinkSecondStart, TakesTheLinkDownFirst) {
  const auto first = addressesFrom(0x4100, 4);
  const auto second = addressesFrom(0x4200, 4);
  startCommunication(first.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(5));

  if (GetParam().fourRobotFamily)
    openRobotComm();
  else
    startCommunication(second.data(), 4);
  EXPECT_EQ(scripted::opens(), 2);
  EXPECT_EQ(scripted::closes(), 1);

  const size_t from = scripted::sent().size() + 2;
  ASSERT_TRUE(scripted::waitForExchanges(from + 60));
  stopCommunication();
  EXPECT_EQ(scripted::closes(), 2);
  EXPECT_TRUE(staysQuiet()) << "a thread outlived the stop";

  // Two threads exchanging side by side would halve the intervals.
  const auto packets = scripted::sent();
  EXPECT_LT(spanShortfall(packets, from, 4000), 1000);
  const int base = GetParam().fourRobotFamily ? 0x4100 : 0x4200;
  EXPECT_EQ(groupOf(packets.back().bytes, base), 0);
}

INSTANTIATE_TEST_SUITE_P(Both, LinkSecondStart,
                         testing::Values(SecondStart{"StartCommunication", false},
                                         SecondStart{"OpenRobotComm", true}),
                         [](const auto &p) { return std::string(p.param.name); });

// The robots of a start are in the table before its thread runs: its first
// packet serves a group of them (the rotation goes on where it stood), never
// no robot nor the robots of the start before. Long lists that change at
// every start give a thread that came first the most time to build its
// packet from the old list.
TEST_F(Link, TheFirstPacketOfAStartServesItsOwnRobots) {
  const std::vector<int> lists[] = {addressesFrom(0x5000, 100), addressesFrom(0x6000, 100)};
  constexpr int kStarts = 400;
  for (int start = 0; start < kStarts; ++start) {
    const std::vector<int> &addrs = lists[start % 2];
    const size_t before = scripted::sent().size();
    startCommunication(addrs.data(), static_cast<int>(addrs.size()));
    ASSERT_TRUE(pollUntil([&] { return scripted::sent().size() > before; }));
    const scripted::Packet first = scripted::sent()[before].bytes;
    stopCommunication();
    ASSERT_GE(groupOf(first, addrs[0]), 0)
        << "start " << start << ": slot 0 carried " << scripted::slotAddress(first, 0);
  }
}

TEST_F(Link, WithoutABaseStationNothingIsExchanged) {
  const auto addrs = addressesFrom(0x4300, 4);
  scripted::setDevicePresent(false);
  startCommunication(addrs.data(), 4);
  EXPECT_TRUE(staysQuiet());
  EXPECT_EQ(scripted::exchanges(), 0u);
  EXPECT_EQ(getIdFromAddress(addrs[3]), 3) << "the addresses are stored all the same";
  EXPECT_EQ(getRFQuality(addrs[0]), 0.0) << "no reply can arrive";
  stopCommunication();
  stopCommunication();
  EXPECT_LE(scripted::closes(), 1);

  // Once the base station is there, the next start exchanges as usual.
  scripted::setDevicePresent(true);
  startCommunication(addrs.data(), 4);
  EXPECT_TRUE(scripted::waitForExchanges(3));
}

TEST_F(Link, StartWithoutAnAddressArrayKeepsTheList) {
  const auto addrs = addressesFrom(0x4400, 4);
  setRobotAddresses(addrs.data(), 4);
  // The count of 8 comes without addresses, so it must leave the list of four alone: its last
  // entry is still found and 0x4404 is still unknown.
  startCommunication(nullptr, 8);
  EXPECT_TRUE(scripted::waitForExchanges(3)) << "the link is up all the same";
  EXPECT_EQ(getIdFromAddress(addrs[3]), 3);
  EXPECT_EQ(getIdFromAddress(0x4404), -1);
}

}  // namespace
}  // namespace linktest
