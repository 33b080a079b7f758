// The library's own lines: each text as it is, the first time at once, a
// repeat at most once a second with the count, a few lines a second in all,
// and none at all once silenced.
#include "messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link-state.h"
#include "quibolink.h"

namespace {

using namespace std::chrono_literals;

// What one stream received while the test ran its body.
struct Printed {
  std::string out, err;
};

template <class Body>
Printed capture(Body body) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  body();
  Printed p;
  p.out = testing::internal::GetCapturedStdout();
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

// Just over the second after which a repeat may print again.
void aSecondPasses() { std::this_thread::sleep_for(1050ms); }

class Messages : public testing::Test {
 protected:
  void SetUp() override {
    forgetMessages();
    setLinkMessages(1);
  }
  void TearDown() override { setLinkMessages(1); }
};

struct TextCase {
  const char *name;
  Message message;
  int value;
  const char *line;
  bool onStdout;
};

void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class MessageTexts : public Messages, public testing::WithParamInterface<TextCase> {};

TEST_P(MessageTexts, EachTextAsItIsOnItsStream) {
  const TextCase &c = GetParam();
  const Printed p = capture([&] { report(c.message, c.value); });
  EXPECT_EQ(c.onStdout ? p.out : p.err, std::string(c.line) + "\n");
  EXPECT_EQ(c.onStdout ? p.err : p.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    All, MessageTexts,
    testing::Values(
        TextCase{"LibusbInit", Message::LibusbInit, -99, "libusb_init error -99", false},
        TextCase{"NoDevice", Message::NoDevice, 0, "Could not find/open device", false},
        TextCase{"ClaimFailed", Message::ClaimFailed, -6, "usb_claim_interface error -6", false},
        TextCase{"WriteFailed", Message::WriteFailed, -7, "bulk write error -7", false},
        TextCase{"ShortWrite", Message::ShortWrite, 12, "short write (12)", false},
        TextCase{"ReadFailed", Message::ReadFailed, -9, "bulk read error -9", false},
        TextCase{"ShortRead", Message::ShortRead, 20, "short read (20)", false},
        TextCase{"SendFailed", Message::SendFailed, 0, "send error!", true},
        TextCase{"ReceiveFailed", Message::ReceiveFailed, 0, "receive error!", true},
        TextCase{"ThreadFailed", Message::ThreadFailed, 0, "Error creating thread", false},
        TextCase{"PriorityRefused", Message::PriorityRefused, 10,
                 "real-time priority 10 not allowed: the link thread keeps its priority", false}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(Messages, DetailTextsCarryTheirDetail) {
  const Printed p = capture([] { reportDetail(Message::SimulatorProblem, "QUIBO_SIM_SEED: bad"); });
  EXPECT_EQ(p.err, "quibo-sim: QUIBO_SIM_SEED: bad\n");
}

TEST_F(Messages, ARepeatWaitsASecondAndCountsWhatItHeldBack) {
  Printed first = capture([] {
    for (int n = 0; n < 100; ++n) report(Message::ReadFailed, -7);
  });
  EXPECT_EQ(first.err, "bulk read error -7\n");
  aSecondPasses();
  const Printed later = capture([] { report(Message::ReadFailed, -7); });
  EXPECT_EQ(later.err, "bulk read error -7 (repeated 100 times)\n") << "99 held back, and this one";
  aSecondPasses();
  const Printed alone = capture([] { report(Message::ReadFailed, -7); });
  EXPECT_EQ(alone.err, "bulk read error -7\n") << "nothing held back since";
}

TEST_F(Messages, ADifferentNumberIsADifferentFailure) {
  const Printed p = capture([] {
    report(Message::ReadFailed, -7);
    report(Message::ReadFailed, -9);
    report(Message::ReadFailed, -9);
  });
  EXPECT_EQ(p.err, "bulk read error -7\nbulk read error -9\n");
}

TEST_F(Messages, OnlyAFewLinesASecondWhateverHappens) {
  const Printed p = capture([] {
    for (int n = 0; n < 2000; ++n) {
      report(static_cast<Message>(n % 10), n);  // every message, a new number each time
    }
  });
  const std::string all = p.out + p.err;
  const long lines = std::count(all.begin(), all.end(), '\n');
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, 5) << all;
}

TEST_F(Messages, SilencedPrintsNothingAndSpeaksAgainWhenAsked) {
  setLinkMessages(0);
  const Printed silent = capture([] {
    report(Message::NoDevice);
    report(Message::SendFailed);
    tellPresence(Presence::Gone);
    noteExchange(false);
    noteExchange(true);
  });
  EXPECT_EQ(silent.out + silent.err, "");
  setLinkMessages(1);
  const Printed spoken = capture([] { report(Message::ClaimFailed, -3); });
  EXPECT_EQ(spoken.err, "usb_claim_interface error -3\n");
}

TEST_F(Messages, TransferFailuresDuringAStopAreNotNews) {
  stopRequested.store(true);
  const Printed p = capture([] {
    report(Message::ReceiveFailed);
    report(Message::ReadFailed, -10);
    report(Message::NoDevice);
  });
  stopRequested.store(false);
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err, "Could not find/open device\n") << "other lines are";
}

TEST_F(Messages, FailedExchangesEndWithOneLineOnceOneWorks) {
  const Printed p = capture([] {
    for (int n = 0; n < 3; ++n) noteExchange(false);
    noteExchange(true);
    noteExchange(true);
    noteExchange(false);
    noteExchange(true);  // within the second: held back
  });
  EXPECT_EQ(p.err, "base station back after 3 failed exchanges\n");
  aSecondPasses();
  const Printed later = capture([] { noteExchange(true); });
  EXPECT_EQ(later.err, "base station back after 1 failed exchange\n");
}

TEST_F(Messages, TheLastPresenceLineAlwaysTellsThePresentState) {
  startPresence(Presence::Held);
  const Printed burst = capture([] {
    tellPresence(Presence::Gone);
    tellPresence(Presence::Held);
    tellPresence(Presence::Gone);
    tellPresence(Presence::Held);
  });
  EXPECT_EQ(burst.err, "base station gone\n") << "one line a second";
  aSecondPasses();
  const Printed flushed = capture([] { flushPresence(); });
  EXPECT_EQ(flushed.err, "base station back\n");
  aSecondPasses();
  const Printed again = capture([] { tellPresence(Presence::Gone); });
  EXPECT_EQ(again.err, "base station gone (repeated 2 times)\n") << "two losses since the last";
}

TEST_F(Messages, ABaseStationThatWasNotThereAtTheStartIsFound) {
  startPresence(Presence::Waiting);
  const Printed p = capture([] { tellPresence(Presence::Held); });
  EXPECT_EQ(p.err, "base station found\n");
}

}  // namespace
