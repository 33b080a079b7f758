// A recording of the link over the scripted transport: every exchange in
// order with both packets, the robots of each start, the stop's flush, and
// files that cannot be written.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "lines.h"
#include "recording-fixture.h"

namespace recordingtest {
namespace {

// Each reply carries the number of its exchange in every slot, so that a
// reply out of place shows.
std::atomic<uint32_t> repliesGiven{0};
// Set this before the link starts: the count restarts when the responder is made, not when it
// first answers, and the first reply then carries 1.
scripted::Responder numberedReplies() {
  repliesGiven.store(0);
  return [](const scripted::Packet &, uint8_t *reply) {
    const uint32_t n = repliesGiven.fetch_add(1) + 1;
    for (int k = 0; k < 4; ++k) {
      uint8_t *slot = scripted::replySlot(reply, k);
      // The first byte differs by slot, 3 to 6, and the number follows at offset 1, where
      // replyNumber looks for it in the first slot.
      slot[0] = static_cast<uint8_t>(3 + k);
      std::memcpy(slot + 1, &n, sizeof n);
    }
    return 0;
  };
}

// Needs at least five bytes, so callers check the reply's size first. memcpy is used because the
// number sits at an odd offset.
uint32_t replyNumber(const std::vector<uint8_t> &reply) {
  uint32_t n = 0;
  std::memcpy(&n, reply.data() + 1, sizeof n);
  return n;
}

// Builds the expected text with decimal addresses: 0x2100 and 0x2101 give "robots in use (2): 8448
// 8449".
std::string robotsLine(const std::vector<int> &addrs) {
  std::string line = "robots in use (" + std::to_string(addrs.size()) + "):";
  for (int a : addrs) line += " " + std::to_string(a);
  return line;
}

// Compares the file with what the scripted transport says it sent, exchange by exchange, first
// with the recording still on and again after it ended.
TEST_F(Recording, HoldsEveryExchangeOfTheLinkWithBothPackets) {
  const std::string path = dir.file("run.pcap");
  const auto addrs = addressesFrom(0x2100, 8);
  scripted::setResponder(numberedReplies());
  ASSERT_EQ(setLinkRecording(path.c_str()), 0);
  startCommunication(addrs.data(), 8);
  ASSERT_TRUE(scripted::waitForExchanges(40));
  stopCommunication();
  // The stop waited for the writer: the file holds the run without the
  // recording's end.
  const recorded::File file = readBack(path);
  EXPECT_EQ(file.linkType, 220) << "LINKTYPE_USB_LINUX_MMAPPED";
  const std::vector<scripted::SentPacket> sent = scripted::sent();
  const std::vector<recorded::Exchange> exchanges = recorded::exchanges(file);
  // Has to stop the test on a mismatch, because the loop below indexes both lists with the same n.
  ASSERT_EQ(exchanges.size(), sent.size());
  for (size_t n = 0; n < sent.size(); ++n) {
    SCOPED_TRACE("exchange " + std::to_string(n + 1));
    EXPECT_TRUE(
        std::equal(sent[n].bytes.begin(), sent[n].bytes.end(), exchanges[n].command.begin()));
    EXPECT_EQ(exchanges[n].replyStatus, 0);
    ASSERT_EQ(exchanges[n].reply.size(), 64u);
    // The responder numbers from 1 and n runs from 0. A lost, doubled or swapped reply would shift
    // the numbers from there on.
    EXPECT_EQ(replyNumber(exchanges[n].reply), n + 1);
    EXPECT_LE(exchanges[n].submittedUs, exchanges[n].completedUs);
    if (n > 0) {
      // Exchanges do not overlap: one is completed before the next is submitted. Equal stamps are
      // allowed, as two events can fall in the same microsecond.
      EXPECT_LE(exchanges[n - 1].completedUs, exchanges[n].submittedUs);
    }
  }
  // Its first records say who recorded which robots; then the exchanges.
  ASSERT_GE(file.records.size(), 6u);
  // Six records are three request and answer pairs: the device descriptor, the version string and
  // the robots string. Eight short addresses fit in one string.
  for (size_t r = 0; r < 6; ++r) EXPECT_EQ(file.records[r].transfer, 2) << "control, record " << r;
  EXPECT_EQ(recorded::descriptorStrings(file),
            (std::vector<std::string>{std::string("quibolink ") + quibolinkVersion(),
                                      robotsLine(addrs)}));
  // The stamps are the link's own: its spacing of the exchanges.
  const uint64_t recordedSpan = exchanges.back().submittedUs - exchanges.front().submittedUs;
  const int64_t sentSpan = sent.back().sentAtUs - sent.front().sentAtUs;
  // Spans are compared, not stamps, so the two clocks need no common origin. The 20000
  // microseconds, 20 ms, leave room for scheduling between the two places that take the time.
  EXPECT_NEAR(static_cast<double>(recordedSpan), static_cast<double>(sentSpan), 20000.0);
  EXPECT_EQ(setLinkRecording(nullptr), 0);
  EXPECT_EQ(recorded::exchanges(readBack(path)).size(), sent.size()) << "nothing more at the end";
}

// Three starts go into one file, and each one has to write its own version and robots strings,
// even when the robots have not changed.
TEST_F(Recording, GoesOnAcrossStopsAndStartsWithEachStartsRobots) {
  const std::string path = dir.file("two-runs.pcap");
  const auto first = addressesFrom(0x2200, 4);
  const auto second = addressesFrom(0x2300, 10);
  ASSERT_EQ(setLinkRecording(path.c_str()), 0);
  startCommunication(first.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(10));
  stopCommunication();
  // The scripted transport is reset only in SetUp, so its count runs on across starts and the
  // later waits add to this number.
  const size_t firstRun = scripted::sent().size();
  openRobotComm();  // the four-robot start: the same four, kept
  ASSERT_TRUE(scripted::waitForExchanges(firstRun + 10));
  // Started without a stop before it: changing robots while the link is up has to bring a new
  // description too.
  startCommunication(second.data(), 10);
  ASSERT_TRUE(scripted::waitForExchanges(firstRun + 30));
  stopCommunication();
  ASSERT_EQ(setLinkRecording(nullptr), 0);
  const recorded::File file = readBack(path);
  const std::string version = std::string("quibolink ") + quibolinkVersion();
  EXPECT_EQ(recorded::descriptorStrings(file),
            (std::vector<std::string>{version, robotsLine(first), version, robotsLine(first),
                                      version, robotsLine(second)}));
  EXPECT_EQ(recorded::exchanges(file).size(), scripted::sent().size());
}

TEST_F(Recording, BegunWhileTheLinkIsUpSaysFirstWhoIsInUse) {
  const auto addrs = addressesFrom(0x2400, 3);
  startCommunication(addrs.data(), 3);
  ASSERT_TRUE(scripted::waitForExchanges(5));
  const std::string path = dir.file("late.pcap");
  ASSERT_EQ(setLinkRecording(path.c_str()), 0);
  // Counted after the recording began, so that the 20 exchanges waited for next fall within it.
  const size_t from = scripted::sent().size();
  ASSERT_TRUE(scripted::waitForExchanges(from + 20));
  ASSERT_EQ(setLinkRecording(nullptr), 0);
  const recorded::File file = readBack(path);
  ASSERT_GE(file.records.size(), 6u);
  EXPECT_EQ(file.records[0].transfer, 2) << "the description comes first";
  EXPECT_EQ(recorded::descriptorStrings(file).back(), robotsLine(addrs));
  // One fewer than the 20 waited for, since an exchange under way at either edge of the recording
  // may be missing from it.
  EXPECT_GE(recorded::exchanges(file).size(), 19u);
  // Ended: the link goes on, unrecorded.
  EXPECT_EQ(getLinkState(), QUIBO_LINK_RUNNING);
}

TEST_F(Recording, AnotherPathEndsTheFirstFileAndBeginsTheNext) {
  const auto addrs = addressesFrom(0x2500, 4);
  const std::string a = dir.file("a.pcap"), b = dir.file("b.pcap");
  ASSERT_EQ(setLinkRecording(a.c_str()), 0);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(10));
  ASSERT_EQ(setLinkRecording(b.c_str()), 0);
  // Taken as soon as the second recording is on. If a were still being written, its size would
  // grow during the ten exchanges that follow.
  const size_t sizeOfA = std::filesystem::file_size(a);
  ASSERT_TRUE(scripted::waitForExchanges(scripted::exchanges() + 10));
  stopCommunication();
  ASSERT_EQ(setLinkRecording(nullptr), 0);
  EXPECT_EQ(std::filesystem::file_size(a), sizeOfA) << "closed when b began";
  const size_t inA = recorded::exchanges(readBack(a)).size();
  const size_t inB = recorded::exchanges(readBack(b)).size();
  // Ten were waited for in each file; one may be lost at the switch.
  EXPECT_GE(inA, 9u);
  EXPECT_GE(inB, 9u);
  // The exchanges while one file closes and the next opens are in neither.
  EXPECT_LE(inA + inB, scripted::sent().size());
}

// The path is a function because each test has its own folder, which does not exist yet when the
// cases are listed. The reason is the system's error text that must end the library's line.
struct Unusable {
  const char *name;
  std::string (*path)(const TempDir &);
  const char *reason;
};

// googletest finds this by the argument's type and prints the case's name in place of the struct's
// raw bytes.
void PrintTo(const Unusable &c, std::ostream *os) { *os << c.name; }

class RecordingRefused : public Recording, public testing::WithParamInterface<Unusable> {};

TEST_P(RecordingRefused, ReturnsMinusOneWithTheReasonAsOneLine) {
  const std::string path = GetParam().path(dir);
  Lines lines;
  EXPECT_EQ(setLinkRecording(path.c_str()), -1);
  // Compared before the link starts, so that this line has to be the only one the refused call
  // gave.
  EXPECT_EQ(lines.all(), (std::vector<std::string>{"link recording: cannot record to '" + path +
                                                   "': " + GetParam().reason}));
  // The link starts and runs as without a recording.
  const auto addrs = addressesFrom(0x2600, 4);
  startCommunication(addrs.data(), 4);
  EXPECT_TRUE(scripted::waitForExchanges(10));
  EXPECT_EQ(getLinkState(), QUIBO_LINK_RUNNING);
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, RecordingRefused,
    testing::Values(
        Unusable{"NoSuchFolder", [](const TempDir &d) { return d.file("missing/run.pcap"); },
                 "No such file or directory"},
        Unusable{"AFolder", [](const TempDir &d) { return d.file(""); }, "Is a directory"},
        // Opened without waiting for a reader that may never come.
        Unusable{"APipeWithoutAReader",
                 [](const TempDir &d) {
                   // The pipe is made when the test asks for its path. EXPECT is needed here, as
                   // ASSERT returns no value and the lambda must return one. Opening a pipe for
                   // writing without waiting fails with "No such device or address" while nobody
                   // reads it.
                   const std::string fifo = d.file("pipe");
                   EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
                   return fifo;
                 },
                 "No such device or address"}),
    [](const auto &p) { return std::string(p.param.name); });

// On Linux /dev/full opens normally and fails each write with "No space left on device", so the
// error comes only after setLinkRecording has returned 0.
TEST_F(Recording, AFileThatCannotBeWrittenEndsTheRecordingWithOneLineNotTheLink) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full to write to";
  Lines lines;
  ASSERT_EQ(setLinkRecording("/dev/full"), 0) << "it opens; its writes fail";
  const auto addrs = addressesFrom(0x2700, 4);
  startCommunication(addrs.data(), 4);
  const std::string failed =
      "link recording: writing '/dev/full' failed: No space left on device; the recording ends "
      "here";
  ASSERT_TRUE(pollUntil([&] { return !lines.startingWith("link recording:").empty(); }));
  // Counted after the failure was reported, so the 50 further exchanges show the link running past
  // it.
  const size_t then = scripted::exchanges();
  ASSERT_TRUE(scripted::waitForExchanges(then + 50)) << "the link goes on";
  EXPECT_EQ(getLinkState(), QUIBO_LINK_RUNNING);
  stopCommunication();
  // An exact match, not a search: a writer that tried again for later exchanges would add more
  // lines and fail here.
  EXPECT_EQ(lines.startingWith("link recording:"), std::vector<std::string>{failed});
  EXPECT_EQ(setLinkRecording(nullptr), 0);
  EXPECT_EQ(lines.startingWith("link recording:").size(), 1u) << "the end adds nothing";
}

// Ending twice covers both a process with nothing to end and a repeated end; neither may return an
// error or send a message.
TEST_F(Recording, EndingWithoutOneIsHarmless) {
  Lines lines;
  EXPECT_EQ(setLinkRecording(nullptr), 0);
  EXPECT_EQ(setLinkRecording(nullptr), 0);
  EXPECT_TRUE(lines.all().empty());
}

}  // namespace
}  // namespace recordingtest
