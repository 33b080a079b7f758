// The library's own lines: each text as it is, the first time at once, a
// repeat at most once a second with the count, a few lines a second in all,
// what was held back at the stop, none at all once silenced, and all of them
// to the program's handler once it has one.
#include "messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link-state.h"
#include "presence.h"
#include "quibolink.h"

namespace {

using namespace std::chrono_literals;

// What one stream received while the test ran its body.
struct Printed {
  std::string out, err;
};

// Both streams are captured together, so a test can also check that the other one stayed empty.
// GoogleTest allows one capture of a stream at a time, so calls to this must not nest. Whatever is
// reported between two calls lands in neither result.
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

// What a message handler received, line by line.
struct Handled {
  std::string line;
  int stream;
  // Lets a test compare the whole vector of received lines in one check, so order, stream and an
  // extra line all count.
  bool operator==(const Handled &) const = default;
};
// GoogleTest finds this by its name and argument type; a failed comparison then shows entries such
// as 2:"base station gone".
void PrintTo(const Handled &h, std::ostream *os) { *os << h.stream << ":\"" << h.line << '"'; }

// The context must be a vector of Handled that outlives the handler's registration. The line is
// copied into a string, so the record does not depend on the pointer after the call. There is no
// lock: the reports in this file come from the test's own thread.
void keepLine(const char *line, int stream, void *context) {
  static_cast<std::vector<Handled> *>(context)->push_back({line, stream});
}

// The limits, the silence switch and the handler belong to the process, not to the fixture, so
// they carry over between tests unless set afresh here.
class Messages : public testing::Test {
 protected:
  void SetUp() override {
    // Without this, lines of the test before would still count towards the limit, and a first
    // report could be held back or told as a repeat.
    forgetMessages();
    setLinkMessages(1);
    setLinkMessageHandler(nullptr, nullptr);
  }
  void TearDown() override {
    setLinkMessages(1);
    // The handler's context is a vector local to the test body and is gone by now, so the handler
    // must not stay registered for a later report.
    setLinkMessageHandler(nullptr, nullptr);
  }
};

// One message with the number given to report() and the line expected for it, written without its
// line end. Texts that show no number are given 0.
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

TEST_P(MessageTexts, EachTextToTheHandlerWithItsStreamAndWithoutTheLineEnd) {
  const TextCase &c = GetParam();
  std::vector<Handled> handled;
  setLinkMessageHandler(keepLine, &handled);
  const Printed p = capture([&] { report(c.message, c.value); });
  EXPECT_EQ(p.out + p.err, "") << "nothing printed";
  // The handler's stream is 1 for a line that would go to stdout and 2 for one that would go to
  // stderr.
  EXPECT_EQ(handled, (std::vector<Handled>{{c.line, c.onStdout ? 1 : 2}}));
}

// The name becomes part of the test's name, so it must be unique and hold nothing but letters and
// digits. The two messages that take a text instead of a number, SimulatorProblem and
// RecordingProblem, go through reportDetail() and have tests of their own below.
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
                 "real-time priority 10 not allowed: the link thread keeps its priority", false},
        TextCase{"RecordingDropped", Message::RecordingDropped, 12,
                 "link recording: 12 packets dropped: the writer fell behind", false}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(Messages, DetailTextsCarryTheirDetail) {
  const Printed p = capture([] {
    reportDetail(Message::SimulatorProblem, "QUIBO_SIM_SEED: bad");
    reportDetail(Message::RecordingProblem, "cannot record to 'a.pcap': Is a directory");
  });
  EXPECT_EQ(p.err,
            "quibo-sim: QUIBO_SIM_SEED: bad\n"
            "link recording: cannot record to 'a.pcap': Is a directory\n");
}

// A line with a text keeps no text to tell its repeats with: the stop tells
// none of them (rather than a number where the text was).
TEST_F(Messages, TheStopTellsNoRepeatOfALineWithAText) {
  // Six reports of two messages: the first round prints both lines, the other two rounds are held
  // back as repeats. Those four are what the stop could have told.
  const Printed during = capture([] {
    for (int n = 0; n < 3; ++n) {
      reportDetail(Message::RecordingProblem, "writing 'a.pcap' failed: Input/output error");
      reportDetail(Message::SimulatorProblem, "no room");
    }
  });
  EXPECT_EQ(during.err,
            "link recording: writing 'a.pcap' failed: Input/output error\nquibo-sim: no room\n");
  const Printed atStop = capture([] { flushHeldLines(); });
  EXPECT_EQ(atStop.out + atStop.err, "");
}

TEST_F(Messages, ARepeatWaitsASecondAndCountsWhatItHeldBack) {
  Printed first = capture([] {
    for (int n = 0; n < 100; ++n) report(Message::ReadFailed, -7);
  });
  EXPECT_EQ(first.err, "bulk read error -7\n");
  aSecondPasses();
  // The report that breaks the silence counts itself, so 99 held back give 100. A flush at the
  // stop has no such report and tells the held ones alone.
  const Printed later = capture([] { report(Message::ReadFailed, -7); });
  EXPECT_EQ(later.err, "bulk read error -7 (repeated 100 times)\n") << "99 held back, and this one";
  aSecondPasses();
  const Printed alone = capture([] { report(Message::ReadFailed, -7); });
  EXPECT_EQ(alone.err, "bulk read error -7\n") << "nothing held back since";
}

// What makes a repeat is the message together with its number: -9 prints at once right after -7,
// and just the second -9 is held back.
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
      // As n never comes twice, no report here is a repeat, and what holds lines back is the limit
      // on lines of whatever kind. The messages go to both streams, so the count below is taken
      // over the two together.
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
  // This message and number were not reported while silent, so the line cannot be taken for a
  // repeat of a silenced one.
  const Printed spoken = capture([] { report(Message::ClaimFailed, -3); });
  EXPECT_EQ(spoken.err, "usb_claim_interface error -3\n");
}

TEST_F(Messages, TheHandlerTakesEveryKindOfLineAfterTheLimitAndNullPrintsAgain) {
  std::vector<Handled> handled;
  setLinkMessageHandler(keepLine, &handled);
  // The starting state decides the wording: from Held, a Gone is a loss and the next Held a
  // return. From Waiting, the first Held would be told as "found".
  startPresence(Presence::Held);
  const Printed p = capture([] {
    reportDetail(Message::SimulatorProblem, "QUIBO_SIM_LOSS: bad");
    for (int n = 0; n < 3; ++n) report(Message::SendFailed);
    tellPresence(Presence::Gone);
    tellPresence(Presence::Held);  // within the second: held back
    noteExchange(false);
    noteExchange(true);
  });
  EXPECT_EQ(p.out + p.err, "");
  // Four lines pass at once, which stays within the five a second. Left for the flush are two
  // repeats of the send error and the return, which falls within a second of the loss.
  EXPECT_EQ(handled, (std::vector<Handled>{{"quibo-sim: QUIBO_SIM_LOSS: bad", 2},
                                           {"send error!", 1},
                                           {"base station gone", 2},
                                           {"base station back after 1 failed exchange", 2}}));
  handled.clear();
  const Printed flushed = capture([] { flushHeldLines(); });
  EXPECT_EQ(flushed.out + flushed.err, "");
  EXPECT_EQ(handled, (std::vector<Handled>{{"send error! (repeated 2 times)", 1},
                                           {"base station back", 2}}));

  handled.clear();
  // With the limits cleared, the silence is the one reason left why the handler gets nothing, and
  // the -5 line below has room to print.
  forgetMessages();  // a fresh second of lines
  setLinkMessages(0);
  const Printed silent = capture([] { report(Message::ClaimFailed, -3); });
  setLinkMessages(1);
  EXPECT_TRUE(handled.empty()) << "silence holds for the handler too";
  // A null function switches back to printing even though a context is given; the vector must stay
  // empty.
  setLinkMessageHandler(nullptr, &handled);
  const Printed printed = capture([] { report(Message::ClaimFailed, -5); });
  EXPECT_EQ(silent.out + silent.err, "");
  EXPECT_EQ(printed.err, "usb_claim_interface error -5\n");
  EXPECT_TRUE(handled.empty());
}

// Each line the limit held back, told once at the stop, whatever the limit
// says then.
TEST_F(Messages, TheStopTellsWhatTheLimitHeldBack) {
  startPresence(Presence::Held);
  // The five lines of the second go to the first read error, the first write error, the missing
  // device, the simulator's text and the loss. Held back are 99 read errors, one write error, the
  // second "no room", the return and the end of two failed exchanges.
  const Printed during = capture([] {
    for (int n = 0; n < 100; ++n) report(Message::ReadFailed, -7);
    report(Message::WriteFailed, -1);
    report(Message::WriteFailed, -1);
    report(Message::NoDevice);
    reportDetail(Message::SimulatorProblem, "no room");
    reportDetail(Message::SimulatorProblem, "no room");
    tellPresence(Presence::Gone);
    tellPresence(Presence::Held);
    for (int n = 0; n < 2; ++n) noteExchange(false);
    noteExchange(true);
  });
  EXPECT_EQ(during.err,
            "bulk read error -7\nbulk write error -1\nCould not find/open device\n"
            "quibo-sim: no room\nbase station gone\n")
      << "five lines a second at most";
  const Printed atStop = capture([] { flushHeldLines(); });
  // The order is not that of the reports. A single held repeat comes as the plain line, so the
  // write error has no count, while the read error tells its 99. The held "no room" is missing
  // because a line with a text is not told again at the stop.
  EXPECT_EQ(atStop.err,
            "bulk write error -1\nbulk read error -7 (repeated 99 times)\n"
            "base station back after 2 failed exchanges\nbase station back\n");
  const Printed again = capture([] { flushHeldLines(); });
  EXPECT_EQ(again.out + again.err, "") << "each told once";
}

TEST_F(Messages, TransferFailuresDuringAStopAreNotNews) {
  stopRequested.store(true);
  const Printed p = capture([] {
    report(Message::ReceiveFailed);
    report(Message::ReadFailed, -10);
    report(Message::NoDevice);
  });
  // The flag is global and outlives the test; left set, it could swallow the transfer failures
  // that later tests expect to see.
  stopRequested.store(false);
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err, "Could not find/open device\n") << "other lines are";
}

TEST_F(Messages, FailedExchangesEndWithOneLineOnceOneWorks) {
  // The first success tells the three failures and ends the count, so the second has nothing to
  // tell. The last pair makes a new count of one, which waits for the limit.
  const Printed p = capture([] {
    for (int n = 0; n < 3; ++n) noteExchange(false);
    noteExchange(true);
    noteExchange(true);
    noteExchange(false);
    noteExchange(true);  // within the second: held back
  });
  EXPECT_EQ(p.err, "base station back after 3 failed exchanges\n");
  aSecondPasses();
  // This success follows no failure of its own; it is merely the occasion on which the held line
  // comes out, a second after the last one.
  const Printed later = capture([] { noteExchange(true); });
  EXPECT_EQ(later.err, "base station back after 1 failed exchange\n");
}

// Every absence is told, in order: a loss and a return that the limit held
// back come together when the next line is due, with the time away, and a
// burst as one line with its repeats.
TEST_F(Messages, EveryAbsenceIsToldOnce) {
  startPresence(Presence::Held);
  // The first loss is told at once. Its return and the whole second absence are held back, three
  // tellings in all.
  const Printed burst = capture([] {
    tellPresence(Presence::Gone);
    tellPresence(Presence::Held);
    tellPresence(Presence::Gone);
    tellPresence(Presence::Held);
  });
  EXPECT_EQ(burst.err, "base station gone\n") << "one telling a second";
  aSecondPasses();
  const Printed flushed = capture([] { flushPresence(); });
  // The first return has no time, as its loss was already told by itself. The second loss and
  // return come out together, so the return gives the time away, 0 ms because the two calls follow
  // each other directly.
  EXPECT_EQ(flushed.err, "base station back\nbase station gone\nbase station back (away 0 ms)\n");
  aSecondPasses();
  const Printed again = capture([] { tellPresence(Presence::Gone); });
  EXPECT_EQ(again.err, "base station gone\n") << "each loss once";

  // No second passes after the loss just told, so everything here is held until flushHeldLines(),
  // which does not wait for the limit. The first return closes that loss; the three absences after
  // it become one "gone" line with a count and one "back" line with their total time.
  const Printed storm = capture([] {
    tellPresence(Presence::Held);
    for (int n = 0; n < 3; ++n) {
      tellPresence(Presence::Gone);
      std::this_thread::sleep_for(2ms);
      tellPresence(Presence::Held);
    }
    flushHeldLines();
  });
  const std::string told = storm.err;
  const std::string prefix = "base station back\nbase station gone (repeated 3 times)\n";
  EXPECT_EQ(told.rfind(prefix, 0), 0u) << told;
  // The sleeps last at least 2 ms each but have no upper bound, so the total is not fixed and just
  // the text around it is checked.
  EXPECT_NE(told.find("base station back (away "), std::string::npos) << told;
  EXPECT_NE(told.find(" ms in all)\n"), std::string::npos) << told;
}

// A loss and its return within the second of the last line, and then the
// stop, in each of three runs: each run tells its own absence.
TEST_F(Messages, AnAbsenceWithinTheLimitIsToldAtTheStop) {
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    // This sets the presence afresh but leaves the limit running: there is no forgetMessages()
    // between the runs, and they follow within a fraction of a second.
    startPresence(Presence::Held);
    const Printed p = capture([] {
      tellPresence(Presence::Gone);
      std::this_thread::sleep_for(20ms);
      tellPresence(Presence::Held);
      flushHeldLines();
    });
    // In the first run the loss prints at once and just the return waits, so no time is given. In
    // runs two and three both fall within the limit and are told together, with the time away.
    if (run == 1) {
      EXPECT_EQ(p.err, "base station gone\nbase station back\n");
      continue;
    }
    const std::string prefix = "base station gone\nbase station back (away ";
    EXPECT_EQ(p.err.rfind(prefix, 0), 0u) << p.err;
    // The first line end after the prefix must be the last character, so nothing follows the
    // "back" line, such as an absence left over from the run before.
    EXPECT_EQ(p.err.find('\n', prefix.size()), p.err.size() - 1) << "two lines: " << p.err;
  }
}

TEST_F(Messages, ABaseStationThatWasNotThereAtTheStartIsFound) {
  // Waiting means that no base station has been held yet, so its arrival is neither a return nor
  // the end of an absence, and no time away is told.
  startPresence(Presence::Waiting);
  const Printed p = capture([] { tellPresence(Presence::Held); });
  EXPECT_EQ(p.err, "base station found\n");
}

}  // namespace
