// Two emulated base stations at once, with their own ports and serial
// numbers: the link opens the one chosen, waits for a chosen one that is not
// there, and comes back to it, not to the other, after it was unplugged, even
// when another was chosen meanwhile for the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "emulated-base-station.h"
#include "link-stopper.h"
#include "messages.h"
#include "quibolink.h"

namespace {

using namespace std::chrono_literals;
using quibo::test::BaseStationCounts;
using quibo::test::BaseStationDevice;
using quibo::test::BaseStationReply;
using quibo::test::EmulatedBaseStation;
using quibo::test::LinkStopper;
using quibo::test::reportsInEverySlot;

constexpr int kAddr = 0x0D01;

// Device 0 on port 1-1, device 1 on port 1-2.
std::vector<BaseStationDevice> twoStations(bool secondPlugged) {
  // Both devices answer alike, so only the path, the serial number and the counts kept for each
  // device tell them apart.
  return {{reportsInEverySlot(), "QB-A", true}, {reportsInEverySlot(), "QB-B", secondPlugged}};
}

// Waits up to three seconds and returns false if the count is not reached. The count is a total
// since the station was made, so after a replug the caller must add the transfers already seen.
bool exchangesOn(const EmulatedBaseStation &station, int device, int atLeast) {
  return station.waitFor([atLeast](const BaseStationCounts &n) { return n.inTransfers >= atLeast; },
                         3s, device);
}

class UsbStations : public testing::Test {
 protected:
  void SetUp() override { forgetMessages(); }
};

TEST_F(UsbStations, BothAreListedWithTheirPathsAndSerialNumbers) {
  EmulatedBaseStation stations(twoStations(true));
  // Room for three, so that a surplus entry would show in the returned count instead of being cut
  // off.
  QuiboBaseStation found[3] = {};
  ASSERT_EQ(listBaseStations(found, 3), 2);
  std::vector<std::string> seen = {std::string(found[0].path) + " " + found[0].serial,
                                   std::string(found[1].path) + " " + found[1].serial};
  // Sorted, so that the test does not depend on the order in which the devices are listed.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"1-1 QB-A", "1-2 QB-B"}));
}

struct Choice {
  const char *name;
  const char *id;
  int opened;  // the device that the link exchanges with
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const Choice &c, std::ostream *os) { *os << c.name; }

// The base fixture has no parameter, so WithParamInterface adds GetParam() while SetUp() is still
// inherited.
class UsbStationChoice : public UsbStations, public testing::WithParamInterface<Choice> {};

TEST_P(UsbStationChoice, TheLinkOpensTheOneChosen) {
  const Choice &c = GetParam();
  EmulatedBaseStation stations(twoStations(true));
  LinkStopper stopper;
  ASSERT_EQ(selectBaseStation(c.id), 0);
  startCommunication(&kAddr, 1);
  EXPECT_TRUE(exchangesOn(stations, c.opened, 5));
  EXPECT_EQ(waitForUpdate(kAddr, 1'000'000), 0);
  // 1 - opened is the index of the other device: 0 becomes 1 and 1 becomes 0.
  EXPECT_EQ(stations.counts(1 - c.opened).outTransfers, 0) << "the other one is left alone";
}

// Each device is chosen once by path and once by serial number. A link that simply took the first
// device it found would fail the rows of the other one.
INSTANTIATE_TEST_SUITE_P(ByPathOrSerial, UsbStationChoice,
                         testing::Values(Choice{"SecondByPath", "1-2", 1},
                                         Choice{"FirstBySerial", "QB-A", 0},
                                         Choice{"SecondBySerial", "QB-B", 1},
                                         Choice{"FirstByPath", "1-1", 0}),
                         [](const auto &p) { return std::string(p.param.name); });

// Device 0 is plugged in throughout and would answer, so its zero transfers show that the link
// holds to its choice both before the first open and after a loss.
TEST_F(UsbStations, AChosenOneThatIsNotThereIsWaitedForAndComesBackAfterAnUnplug) {
  EmulatedBaseStation stations(twoStations(false));
  LinkStopper stopper;
  ASSERT_EQ(selectBaseStation("QB-B"), 0);
  testing::internal::CaptureStderr();
  startCommunication(&kAddr, 1);
  const int atStart = getLinkState();
  // Long enough for more than one attempt to open, at the 250 ms pace that the link keeps while it
  // waits.
  std::this_thread::sleep_for(600ms);
  const int onFirstMeanwhile = stations.counts(0).outTransfers;

  stations.plug(1);
  const bool opened = exchangesOn(stations, 1, 5);
  const int stateOpened = getLinkState();

  // Unplugged, it is waited for again; the other one is not taken instead.
  stations.unplug(1);
  std::this_thread::sleep_for(600ms);
  const int stateAway = getLinkState();
  const int onFirstWhileAway = stations.counts(0).outTransfers;
  // Read while device 1 is away, so the five further transfers awaited below can only come after
  // it is back.
  const int onSecondAway = stations.counts(1).inTransfers;
  stations.plug(1);
  const bool back = exchangesOn(stations, 1, onSecondAway + 5);
  const std::string printed = testing::internal::GetCapturedStderr();

  EXPECT_EQ(atStart, QUIBO_LINK_WAITING);
  EXPECT_EQ(onFirstMeanwhile, 0);
  EXPECT_TRUE(opened);
  EXPECT_EQ(stateOpened, QUIBO_LINK_RUNNING);
  EXPECT_EQ(stateAway, QUIBO_LINK_LOST);
  EXPECT_EQ(onFirstWhileAway, 0);
  EXPECT_TRUE(back);
  // Only the beginning is fixed; the messages about the loss and the return may follow.
  EXPECT_EQ(printed.rfind("Could not find/open device\nbase station found\n", 0), 0u) << printed;
}

TEST_F(UsbStations, AChoiceMadeWhileTheLinkIsUpIsForTheNextStart) {
  EmulatedBaseStation stations(twoStations(true));
  LinkStopper stopper;
  ASSERT_EQ(selectBaseStation("1-1"), 0);
  startCommunication(&kAddr, 1);
  // The link must be up on device 0 before the new choice is made, otherwise the test would not
  // show that a running link keeps its old one.
  ASSERT_TRUE(exchangesOn(stations, 0, 5));

  ASSERT_EQ(selectBaseStation("QB-B"), 0);
  // This text is captured only to keep it out of the test's output; it is dropped below without a
  // check.
  testing::internal::CaptureStderr();
  stations.unplug(0);
  std::this_thread::sleep_for(600ms);  // two attempts to open it again
  const int stateAway = getLinkState();
  const int onOtherWhileAway = stations.counts(1).outTransfers;
  const int onFirstAway = stations.counts(0).inTransfers;
  stations.plug(0);
  // Device 0 has to carry new transfers although QB-B is by now the stored choice, and although
  // device 1 has been plugged in all along.
  const bool back = exchangesOn(stations, 0, onFirstAway + 5);
  testing::internal::GetCapturedStderr();

  EXPECT_EQ(stateAway, QUIBO_LINK_LOST) << "the reconnect waits for the one its start chose";
  EXPECT_EQ(onOtherWhileAway, 0);
  EXPECT_TRUE(back);

  // The stored choice takes effect only through a full stop and start; the unplug and replug above
  // did not apply it.
  stopCommunication();
  startCommunication(&kAddr, 1);
  EXPECT_TRUE(exchangesOn(stations, 1, 5)) << "the next start opens the new choice";
}

}  // namespace
