// A base station that goes away and comes back, or comes late: the thread
// stays, makes no exchange meanwhile, leaves the table alone, and goes on
// where the rotation stood once it is back. Also the stop during a hang.
#include <string>

#include "delivery-state.h"
#include "link-counters.h"
#include "link-fixture.h"
#include "messages.h"
#include "robot-table.h"

namespace linktest {
namespace {

using quibo::test::linkStats;

bool stateBecomes(int state, std::chrono::milliseconds bound = 3s) {
  return pollUntil([state] { return getLinkState() == state; }, bound);
}

// What the thread may change in the table, robot by robot.
struct TableSnapshot {
  std::vector<uint32_t> delivery;
  std::vector<uint64_t> txWords;
  std::vector<int32_t> proximity;
  bool operator==(const TableSnapshot &) const = default;
};

TableSnapshot snapshot(int robots) {
  TableSnapshot t;
  for (int i = 0; i < robots; ++i) {
    t.delivery.push_back(lastMessageSentFlag[i].load());
    t.txWords.push_back(txControl[i].load());
    t.proximity.push_back(proxValue[8 * i].load());
  }
  return t;
}

class Reconnect : public Link {
 protected:
  void SetUp() override {
    Link::SetUp();
    forgetMessages();
  }
};

TEST_F(Reconnect, LossStopsTheExchangesAndTheRotationGoesOnWhereItStood) {
  const auto addrs = addressesFrom(0x7000, 12);  // three groups
  // Proximity reports, so that the table holds decoded values.
  scripted::setResponder([](const scripted::Packet &, uint8_t *reply) {
    for (int k = 0; k < 4; ++k) {
      scripted::replySlot(reply, k)[0] = 3;
      scripted::replySlot(reply, k)[1] = static_cast<uint8_t>(10 + k);
    }
    return 0;
  });
  scripted::pullOutAfterSend(10);
  const QuiboLinkStats before = linkStats();
  setRobotAddresses(addrs.data(), 12);
  startCommunication(addrs.data(), 12);
  ASSERT_TRUE(stateBecomes(QUIBO_LINK_LOST));

  const TableSnapshot atLoss = snapshot(12);
  const size_t sentAtLoss = scripted::sent().size();
  std::this_thread::sleep_for(600ms);  // a couple of attempts to open it again
  EXPECT_EQ(scripted::sent().size(), sentAtLoss) << "no exchange without a base station";
  EXPECT_EQ(sentAtLoss, 10u);
  EXPECT_TRUE(snapshot(12) == atLoss) << "the table is left alone";
  EXPECT_GE(scripted::reopens(), 2);
  EXPECT_EQ(getLinkState(), QUIBO_LINK_LOST);

  scripted::setDevicePresent(true);
  ASSERT_TRUE(stateBecomes(QUIBO_LINK_RUNNING));
  ASSERT_TRUE(scripted::waitForExchanges(scripted::exchanges() + 4));
  const auto packets = scripted::sent();
  const int cut = groupOf(packets[9].bytes, 0x7000, 12);
  ASSERT_GE(cut, 0);
  // The exchange whose reply was lost with the base station goes again, and
  // the rotation goes on from there.
  EXPECT_EQ(groupOf(packets[10].bytes, 0x7000, 12), cut);
  EXPECT_EQ(groupOf(packets[11].bytes, 0x7000, 12), (cut + 1) % 3);

  const QuiboLinkStats after = linkStats();
  EXPECT_EQ(after.reconnects - before.reconnects, 1u);
  EXPECT_EQ(after.receivesFailed - before.receivesFailed, 1u) << "the exchange cut short";
  EXPECT_EQ(after.sendsFailed, before.sendsFailed);
}

TEST_F(Reconnect, ABaseStationPluggedInLaterIsTakenUpWithoutACall) {
  const auto addrs = addressesFrom(0x7100, 4);
  scripted::setDevicePresent(false);
  const QuiboLinkStats before = linkStats();
  startCommunication(addrs.data(), 4);
  EXPECT_EQ(getLinkState(), QUIBO_LINK_WAITING);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(scripted::exchanges(), 0u);
  EXPECT_EQ(getLinkState(), QUIBO_LINK_WAITING) << "not lost: never held";

  scripted::setDevicePresent(true);
  EXPECT_TRUE(scripted::waitForExchanges(3, 2s));
  EXPECT_EQ(getLinkState(), QUIBO_LINK_RUNNING);
  EXPECT_EQ(linkStats().reconnects, before.reconnects) << "found, not found again";
}

TEST_F(Reconnect, WhileAbsentDeliveryTimesOutAndPauseAndStopWork) {
  const auto addrs = addressesFrom(0x7200, 4);
  scripted::setResponder(scripted::answerAll(3));
  scripted::pullOutAfterSend(5);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(stateBecomes(QUIBO_LINK_LOST));

  EXPECT_EQ(waitForUpdate(addrs[1], 200'000), 1);
  EXPECT_EQ(messageIsSent(addrs[1]), 0);
  EXPECT_EQ(getRFQuality(addrs[1]), 0.0) << "no reply can arrive";
  const unsigned char flags[2] = {0, 0};
  EXPECT_EQ(sendMessageToRobot(addrs[2], 1, 2, 3, flags, 10, 10, 0, 200'000), 1);

  stopTransferData();
  EXPECT_EQ(getLinkState(), QUIBO_LINK_LOST) << "nothing to pause without a base station";
  resumeTransferData();

  const auto stopAt = std::chrono::steady_clock::now();
  stopCommunication();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 1s) << "the wait for it ends at the stop";
  EXPECT_EQ(getLinkState(), QUIBO_LINK_DOWN);
}

TEST_F(Reconnect, PacingHoldsAcrossAReconnect) {
  const auto addrs = addressesFrom(0x7300, 4);
  // Back the moment it is found gone: its notice wakes the thread at once.
  scripted::pullOutAfterSend(20, true);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(pollUntil([] { return scripted::sent().size() >= 23; }, 3s));
  const auto packets = scripted::sent();
  // A reconnect that skipped the pacing would send within microseconds.
  EXPECT_GT(packets[20].sentAtUs - packets[19].sentAtUs, 3000);
}

TEST_F(Reconnect, StopEndsAReceiveThatHangs) {
  const auto addrs = addressesFrom(0x7400, 4);
  scripted::setReceiveHang(true);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(pollUntil([] { return scripted::receiveHanging(); }, 2s));

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const auto stopAt = std::chrono::steady_clock::now();
  stopCommunication();  // the hang never ends by itself
  const auto took = std::chrono::steady_clock::now() - stopAt;
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LT(took, 500ms);
  EXPECT_EQ(out + err, "") << "a transfer the stop cancelled is no failure to tell";
  EXPECT_FALSE(scripted::receiveHanging());
}

// The lines of a loss and a return, and nothing else.
TEST_F(Reconnect, ALossAndAReturnAreOneLineEach) {
  const auto addrs = addressesFrom(0x7500, 4);
  scripted::pullOutAfterSend(5);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  startCommunication(addrs.data(), 4);
  const bool lost = stateBecomes(QUIBO_LINK_LOST);
  std::this_thread::sleep_for(1200ms);  // some five attempts to open it again
  scripted::setDevicePresent(true);
  const bool back = stateBecomes(QUIBO_LINK_RUNNING);
  std::this_thread::sleep_for(1200ms);  // a line held back comes within a second
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(lost && back);
  EXPECT_EQ(err, "base station gone\nbase station back\n");
  EXPECT_EQ(out, "");
}

// Back within the second of "base station gone", and stopped at once: the
// line the limit held back comes at the stop.
TEST_F(Reconnect, AReturnHeldBackByTheLimitIsToldAtTheStop) {
  const QuickReturn r = quickReturnThenStop(addressesFrom(0x7540, 4));
  ASSERT_TRUE(r.cameBack);
  EXPECT_EQ(r.err, "base station gone\nbase station back\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(Reconnect, ABaseStationFoundAfterTheStartSaysSo) {
  const auto addrs = addressesFrom(0x7580, 4);
  scripted::setDevicePresent(false);
  testing::internal::CaptureStderr();
  startCommunication(addrs.data(), 4);
  std::this_thread::sleep_for(300ms);
  scripted::setDevicePresent(true);
  const bool running = stateBecomes(QUIBO_LINK_RUNNING);
  std::this_thread::sleep_for(1200ms);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(running);
  // The scripted transport prints nothing of its own at the start.
  EXPECT_EQ(err, "base station found\n");
}

struct FloodCase {
  const char *name;
  bool linkMessages;
};

void PrintTo(const FloodCase &c, std::ostream *os) { *os << c.name; }

class FailingReceives : public Reconnect, public testing::WithParamInterface<FloodCase> {};

// Every receive fails for 2.5 s, some 600 exchanges: a line a second, then
// one line once they work again.
TEST_P(FailingReceives, PrintALineASecondAndOneWhenTheyWorkAgain) {
  const auto addrs = addressesFrom(0x7600, 4);
  setLinkMessages(GetParam().linkMessages ? 1 : 0);
  scripted::setResponder(scripted::failReceive(-9));
  const QuiboLinkStats before = linkStats();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  startCommunication(addrs.data(), 4);
  std::this_thread::sleep_for(2500ms);
  scripted::setResponder(scripted::answerAll(3));
  const size_t working = scripted::exchanges();
  const bool worked = scripted::waitForExchanges(working + 5);
  // Counted now: the stop may cut the receive under way short, a failure
  // that comes after the line.
  const uint64_t failed = linkStats().receivesFailed - before.receivesFailed;
  // The line that tells waits until a second after the last one.
  std::this_thread::sleep_for(1200ms);
  stopCommunication();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  setLinkMessages(1);
  ASSERT_TRUE(worked);
  ASSERT_GT(failed, 100u);

  if (!GetParam().linkMessages) {
    EXPECT_EQ(out + err, "");
    return;
  }
  // "receive error!", then at most once a second with its repeats.
  std::vector<std::string> lines;
  for (size_t from = 0, to; (to = out.find('\n', from)) != std::string::npos; from = to + 1) {
    lines.push_back(out.substr(from, to - from));
  }
  ASSERT_GE(lines.size(), 2u) << out;
  EXPECT_LE(lines.size(), 4u) << out;
  EXPECT_EQ(lines[0], "receive error!");
  EXPECT_EQ(lines[1].rfind("receive error! (repeated ", 0), 0u) << lines[1];
  EXPECT_EQ(err, "base station back after " + std::to_string(failed) + " failed exchanges\n");
}

INSTANTIATE_TEST_SUITE_P(Lines, FailingReceives,
                         testing::Values(FloodCase{"Printed", true}, FloodCase{"Silenced", false}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(Reconnect, AWindowWithoutAnyExchangeReadsNoQuality) {
  const auto addrs = addressesFrom(0x7700, 4);
  scripted::setResponder(scripted::answerAll(3));
  scripted::pullOutAfterSend(5);
  StatisticsWindows windows(300ms);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(stateBecomes(QUIBO_LINK_LOST));
  // The first window has the five exchanges; the next closes while the base
  // station is away, with no exchange in it.
  ASSERT_TRUE(pollUntil([] { return errorPercentage[0].load() == 100.0; }, 12s));
  EXPECT_EQ(linkStats().exchangeRate, 0.0);
  // The window now open stays open while the return is looked at.
  windows.set(std::chrono::microseconds(kStatisticsWindowUs));
  scripted::setDevicePresent(true);
  ASSERT_TRUE(stateBecomes(QUIBO_LINK_RUNNING));
  EXPECT_EQ(getRFQuality(addrs[0]), 0.0) << "the last closed window brought no reply";
  windows.set(300ms);
  EXPECT_TRUE(pollUntil([&] { return getRFQuality(addrs[0]) == 100.0; }, 7s))
      << "the next window has every reply";
}

}  // namespace
}  // namespace linktest
