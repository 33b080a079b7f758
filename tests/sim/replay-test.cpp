// Replays on the simulator (QUIBO_SIM_REPLAY): a recording's replies in
// order for the program's commands, the first command that differs as one
// line, the recording's end as the base station gone, each start of the link
// its own run, and failed receives of the field replayed as such. Each
// replay is itself recorded, so that what the link got is read back.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "../recording/lines.h"
#include "link-counters.h"
#include "link-fixture.h"
#include "messages.h"
#include "packets.h"
#include "recorded-file.h"
#include "temp-dir.h"
#include "usb-records.h"

namespace simtest {
namespace {

using recordingtest::Lines;

// Robot i drives at its own speed with its own LEDs, from the first exchange
// on, so that a replay with the same commands sends the same packets.
void commandRobots(const std::vector<int> &addrs) {
  setRobotAddresses(addrs.data(), static_cast<int>(addrs.size()));
  const unsigned char flags[2] = {QUIBO_FLAG1_FRONT_IRS, 0};
  for (size_t i = 0; i < addrs.size(); ++i) {
    // Robot i gets red 10 * i and left speed 30 + i, so no two robots get the same command. Robot
    // 4 gets red 40 and left speed 34, and the 34 is the recorded value that the message about a
    // differing command is checked for.
    const int n = static_cast<int>(i);
    setCompletePacket(addrs[i], static_cast<unsigned char>(10 * n), 50, 0, flags,
                      static_cast<signed char>(30 + n), 30, 0x0F);
  }
}

// One start of the link on the simulator, its commands set, for this many
// exchanges.
void runLink(const std::vector<int> &addrs, uint64_t exchanges) {
  commandRobots(addrs);
  // Read before the start, so that the wait below counts this run's exchanges and not those of
  // earlier runs. The link goes on until it is stopped, so the count asked for is a minimum and a
  // recording may hold a few more.
  const uint64_t before = quibo::test::linkStats().exchanges;
  startCommunication(addrs.data(), static_cast<int>(addrs.size()));
  // On a timeout this assertion returns from this helper only and skips the stop below. The
  // fixture's TearDown then stops the link.
  ASSERT_TRUE(waitUntil([&] { return quibo::test::linkStats().exchanges >= before + exchanges; }));
  stopCommunication();
}

// One start of the link replaying, until the recording's run ends.
void replayLink(const std::vector<int> &addrs) {
  commandRobots(addrs);
  startCommunication(addrs.data(), static_cast<int>(addrs.size()));
  // A lost link stands for the end of the run here, so this suits recordings without an unplug of
  // their own: one in the middle would end the wait early.
  ASSERT_TRUE(waitUntil([] { return getLinkState() == QUIBO_LINK_LOST; }))
      << "the base station never went away";
  stopCommunication();
}

recorded::File readBack(const std::string &path) {
  recorded::File file;
  std::string error;
  // A non-fatal check, because a fatal gtest assertion cannot be used in a function that returns a
  // value. If the read fails, the caller goes on with whatever the file object holds.
  EXPECT_TRUE(recorded::read(path, file, error)) << path << ": " << error;
  return file;
}

std::vector<std::vector<uint8_t>> repliesOf(const recorded::File &file) {
  std::vector<std::vector<uint8_t>> replies;
  // Kept in the order of the exchanges, so comparing two of these lists checks content, order and
  // number at once.
  for (const recorded::Exchange &e : recorded::exchanges(file)) replies.push_back(e.reply);
  return replies;
}

std::vector<std::array<uint8_t, 64>> commandsOf(const recorded::File &file) {
  std::vector<std::array<uint8_t, 64>> commands;
  for (const recorded::Exchange &e : recorded::exchanges(file)) commands.push_back(e.command);
  return commands;
}

// A command packet is one leading byte and then slots of 15 bytes, with the robot's address in a
// slot's last two bytes, high byte first. Slot 0 has it at bytes 14 and 15, slot 3 at 59 and 60. k
// must be 0 to 3 to stay inside the 64 bytes.
int slotAddress(const std::array<uint8_t, 64> &command, int k) {
  return (command[1 + 15 * k + 13] << 8) | command[1 + 15 * k + 14];
}

std::vector<std::string> replayLines(const Lines &lines) {
  // Picks out the lines about differing commands. The line for a recording that cannot be replayed
  // starts with the variable's name instead and is not matched.
  return lines.startingWith("quibo-sim: replay of ");
}

// Holds the two file paths and puts the link's global state back around each test: link stopped
// and recording off, both before and after.
class Replay : public testing::Test {
 protected:
  void SetUp() override {
    stopCommunication();
    setLinkRecording(nullptr);
    forgetMessages();  // every test sees its first lines, whatever ran before
  }
  // Runs before the members are destroyed, so a test that ended early on a failed assertion does
  // not leave the link running or recording once its directory object is gone.
  void TearDown() override {
    stopCommunication();
    setLinkRecording(nullptr);
  }

  // A run on the simulator recorded to `recorded`.
  void record(const std::vector<std::vector<int>> &starts, uint64_t exchanges) {
    SimEnvironment env(std::map<std::string, std::string>{{"QUIBO_SIM_STEP_US", "10000"}});
    ASSERT_EQ(setLinkRecording(recorded.c_str()), 0);
    // The recording stays on across all the starts, so a single file holds one run for each list
    // of addresses, in this order.
    for (const std::vector<int> &addrs : starts) runLink(addrs, exchanges);
    ASSERT_EQ(setLinkRecording(nullptr), 0);
  }

  // Must stay declared before the two paths: members are initialised in declaration order, and
  // both paths are made from it.
  TempDir dir;
  const std::string recorded = dir.file("field.pcap");
  const std::string replayed = dir.file("replayed.pcap");
};

TEST_F(Replay, GivesTheRecordedRepliesInOrderForTheSameCommands) {
  const std::vector<int> addrs = {0x0D01, 0x0D02, 0x0D03, 0x0D04, 0x0D05, 0x0D06};
  record({addrs}, 120);
  SimEnvironment env(std::map<std::string, std::string>{{"QUIBO_SIM_REPLAY", recorded}});
  Lines lines;
  ASSERT_EQ(setLinkRecording(replayed.c_str()), 0);
  replayLink(addrs);
  ASSERT_EQ(setLinkRecording(nullptr), 0);
  const recorded::File field = readBack(recorded), replay = readBack(replayed);
  // Without this, two empty recordings would pass the comparisons below.
  EXPECT_GE(repliesOf(field).size(), 120u);
  EXPECT_EQ(repliesOf(replay), repliesOf(field)) << "every reply, in order, and no more";
  EXPECT_EQ(commandsOf(replay), commandsOf(field));
  EXPECT_TRUE(replayLines(lines).empty()) << "the same commands";
  EXPECT_EQ(lines.all(), std::vector<std::string>{"base station gone"}) << "at the end";
}

TEST_F(Replay, TheFirstCommandThatDiffersIsOneLine) {
  const std::vector<int> addrs = {0x0E01, 0x0E02, 0x0E03, 0x0E04, 0x0E05};
  record({addrs}, 150);
  SimEnvironment env(std::map<std::string, std::string>{{"QUIBO_SIM_REPLAY", recorded}});
  Lines lines;
  ASSERT_EQ(setLinkRecording(replayed.c_str()), 0);
  // The same commands as in the recording, so that the replay starts out equal and the first
  // difference is the speed change made below.
  commandRobots(addrs);
  startCommunication(addrs.data(), 5);
  ASSERT_TRUE(waitUntil([] { return quibo::test::linkStats().exchanges > 0; }));
  const uint64_t from = quibo::test::linkStats().exchanges;
  ASSERT_TRUE(waitUntil([&] { return quibo::test::linkStats().exchanges >= from + 30; }));
  setLeftSpeed(addrs[4], -5);  // robot 4: slot 0 of the second group
  // These 30 exchanges let the speed change go out before the colour changes, so the reported
  // difference has to be the speed. Both changes come well before the end of the recording, which
  // holds at least 150 exchanges.
  ASSERT_TRUE(waitUntil([&] { return quibo::test::linkStats().exchanges >= from + 60; }));
  setRed(addrs[0], 7);  // a second difference, not told
  ASSERT_TRUE(waitUntil([] { return getLinkState() == QUIBO_LINK_LOST; }));
  stopCommunication();
  ASSERT_EQ(setLinkRecording(nullptr), 0);

  // Where the replay's commands first differ from the field's.
  const recorded::File field = readBack(recorded), replay = readBack(replayed);
  const std::vector<recorded::Exchange> was = recorded::exchanges(field);
  const std::vector<recorded::Exchange> now = recorded::exchanges(replay);
  // Fatal, because the loop below indexes both lists by the size of one.
  ASSERT_EQ(now.size(), was.size());
  size_t n = 0;
  while (n < was.size() && was[n].command == now[n].command) ++n;
  // If no command differed, n would be the size of the list and was[n] below would be out of
  // range.
  ASSERT_LT(n, was.size()) << "the change went out";
  EXPECT_EQ(slotAddress(was[n].command, 0), addrs[4]);
  // The message counts exchanges from 1, hence n + 1, while its frame number is that of the
  // command in the field's file. The whole list is compared, so a second line about the later
  // colour change would fail here.
  EXPECT_EQ(replayLines(lines),
            std::vector<std::string>{"quibo-sim: replay of '" + recorded +
                                     "' differs at exchange " + std::to_string(n + 1) + " (frame " +
                                     std::to_string(was[n].commandFrame) +
                                     "), slot 0, left speed: recorded 34, now -5"});
  EXPECT_EQ(repliesOf(replay), repliesOf(field)) << "the recording's replies all the same";
}

TEST_F(Replay, AtTheRecordingsEndTheBaseStationGoesAwayForGood) {
  const std::vector<int> addrs = {0x0F01};
  record({addrs}, 40);
  SimEnvironment env(std::map<std::string, std::string>{{"QUIBO_SIM_REPLAY", recorded}});
  Lines lines;
  commandRobots(addrs);
  const QuiboLinkStats before = quibo::test::linkStats();
  startCommunication(addrs.data(), 1);
  ASSERT_TRUE(waitUntil([] { return getLinkState() == QUIBO_LINK_LOST; }));
  // As after an unplug: delivery waits time out, nothing is exchanged, and
  // here the base station does not come back.
  EXPECT_EQ(waitForUpdate(addrs[0], 300000), 1);
  EXPECT_EQ(getLinkState(), QUIBO_LINK_LOST);
  const QuiboLinkStats after = quibo::test::linkStats();
  stopCommunication();
  // Sends that fail once the base station has gone also raise the exchange counter, so they are
  // taken off. With 40 exchanges recorded and 3 failed sends, the counter rises by 43, and 43 - 3
  // gives 40.
  EXPECT_EQ(after.exchanges - before.exchanges - (after.sendsFailed - before.sendsFailed),
            recorded::exchanges(readBack(recorded)).size())
      << "one exchange for each recorded one";
  EXPECT_EQ(after.reconnects, before.reconnects);
  EXPECT_EQ(lines.all(), std::vector<std::string>{"base station gone"});
}

TEST_F(Replay, EachStartReplaysItsOwnRunUntilThereIsNone) {
  const std::vector<int> first = {0x1001, 0x1002, 0x1003};
  const std::vector<int> second = {0x1101, 0x1102, 0x1103, 0x1104, 0x1105, 0x1106, 0x1107};
  record({first, second}, 40);
  SimEnvironment env(std::map<std::string, std::string>{{"QUIBO_SIM_REPLAY", recorded}});
  ASSERT_EQ(setLinkRecording(replayed.c_str()), 0);
  // The replays must follow the order of the recording, as start k gets run k. The runs differ in
  // addresses and number of robots, so a mix-up would show in the commands.
  replayLink(first);
  replayLink(second);
  ASSERT_EQ(setLinkRecording(nullptr), 0);
  const recorded::File field = readBack(recorded), replay = readBack(replayed);
  EXPECT_EQ(repliesOf(replay), repliesOf(field));
  EXPECT_EQ(commandsOf(replay), commandsOf(field));
  EXPECT_EQ(recorded::descriptorStrings(replay), recorded::descriptorStrings(field));

  // Created only now, so that it does not hold the lines of the two replays above.
  Lines lines;
  startCommunication(first.data(), 3);
  // Waiting and not lost: with no run left, this start never found a base station.
  EXPECT_EQ(getLinkState(), QUIBO_LINK_WAITING);
  stopCommunication();
  EXPECT_EQ(lines.all(),
            (std::vector<std::string>{"quibo-sim: QUIBO_SIM_REPLAY '" + recorded +
                                          "': holds 2 run(s) of the link, none for start 3",
                                      "Could not find/open device"}));
}

struct Unreadable {
  const char *name;
  // Makes the file, or only names a path for the missing one, and returns the path. A plain
  // function pointer takes both ethernetCapture and lambdas that capture nothing.
  std::string (*write)(const TempDir &);
  const char *reason;  // how the line ends
};

// gtest finds this by argument lookup and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const Unreadable &c, std::ostream *os) { *os << c.name; }

// Replay already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ReplayRefused : public Replay, public testing::WithParamInterface<Unreadable> {};

TEST_P(ReplayRefused, IsASettingThatCannotBeRead) {
  const std::string path = GetParam().write(dir);
  SimEnvironment env(std::map<std::string, std::string>{{"QUIBO_SIM_REPLAY", path}});
  Lines lines;
  const int robot = 0x1201;
  startCommunication(&robot, 1);
  EXPECT_EQ(getLinkState(), QUIBO_LINK_WAITING);
  stopCommunication();
  const std::vector<std::string> told = lines.all();
  // Fatal, because both lines are indexed below.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].rfind("quibo-sim: QUIBO_SIM_REPLAY '" + path + "': ", 0), 0u) << told[0];
  EXPECT_NE(told[0].find(GetParam().reason), std::string::npos) << told[0];
  EXPECT_EQ(told[1], "Could not find/open device");
}

// A pcap file of another link type, with one record.
std::string ethernetCapture(const TempDir &d) {
  const std::string path = d.file("ethernet.pcap");
  // A handle without a device, which supplies the link type and snapshot length for the file's
  // header.
  pcap_t *dead = pcap_open_dead(DLT_EN10MB, 65535);
  pcap_dumper_t *dumper = pcap_dump_open(dead, path.c_str());
  const u_char frame[60] = {};
  pcap_pkthdr h{};
  h.caplen = h.len = sizeof frame;
  pcap_dump(reinterpret_cast<u_char *>(dumper), &h, frame);
  pcap_dump_close(dumper);
  pcap_close(dead);
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, ReplayRefused,
    testing::Values(Unreadable{"Missing", [](const TempDir &d) { return d.file("none.pcap"); },
                               "No such file or directory"},
                    Unreadable{"NotAPcap",
                               [](const TempDir &d) { return d.write("text.pcap", "hello\n"); },
                               "format"},
                    Unreadable{"AnotherLinkType", ethernetCapture, "not a capture of USB traffic"}),
    [](const auto &p) { return std::string(p.param.name); });

// A recording written here, record by record, as the library writes them:
// exchanges whose receives failed in the field.
class FieldRecording {
 public:
  explicit FieldRecording(const std::string &path)
      : dead_(pcap_open_dead(kUsbLinkType, kMaxUsbRecordBytes)),
        dumper_(pcap_dump_open(dead_, path.c_str())) {}
  ~FieldRecording() { close(); }

  void describe(const int32_t *robots, int n) {
    UsbRecord records[kMaxDescriptorRecords];
    const int count = describeLink("1.0.0", robots, n, nowUs_, records);
    for (int k = 0; k < count; ++k) write(records[k]);
  }
  void exchange(const uint8_t (&command)[kPacketBytes], const uint8_t (&reply)[kPacketBytes],
                int receiveResult) {
    UsbRecord r;
    // The clock moves 4000 us to each command and 100 us more to its reply, so exchanges are 4100
    // us apart and timestamps never go back.
    commandSubmission(command, nowUs_ += 4000, r);
    write(r);
    replyCompletion(reply, receiveResult, nowUs_ += 100, r);
    write(r);
  }
  // Clears both pointers, so a second call, such as the destructor's after an explicit close, does
  // nothing. The dumper is closed first, which writes out what it has buffered.
  void close() {
    if (dumper_) pcap_dump_close(dumper_);
    if (dead_) pcap_close(dead_);
    dumper_ = nullptr;
    dead_ = nullptr;
  }

 private:
  void write(const UsbRecord &r) {
    pcap_pkthdr h{};
    h.ts.tv_sec = static_cast<time_t>(nowUs_ / 1000000);
    h.ts.tv_usec = static_cast<suseconds_t>(nowUs_ % 1000000);
    h.caplen = h.len = r.length;
    pcap_dump(reinterpret_cast<u_char *>(dumper_), &h, r.bytes);
  }

  // Declared before dumper_ because the constructor opens the dumper from it.
  pcap_t *dead_;
  pcap_dumper_t *dumper_;
  uint64_t nowUs_ = 1700000000000000;
};

TEST_F(Replay, ReceivesThatFailedInTheFieldFailAgainAndAnUnplugComesBack) {
  const int robot = 0x1301;
  // The command packet the link sends for the robot at rest, slots 1..3 not
  // in use.
  uint8_t command[kPacketBytes] = {kLeadByte};
  // The library's own slot builder is used, so the bytes match what the link sends. An unused slot
  // is built from a default command with no address set.
  for (int k = 0; k < 4; ++k) {
    RobotCommand c{};
    if (k == 0) c.address = robot;
    buildCommandSlot(c, std::span<uint8_t, kCommandSlotBytes>(command + commandSlotOffset(k),
                                                              kCommandSlotBytes));
  }
  const int results[] = {0, 0, -9, -7, -4, 0, 0, -8, 0, 0};  // as the transport returns them
  {
    // The inner block ends this object's life, and so closes the file, before the replay opens it.
    FieldRecording field(recorded);
    field.describe(&robot, 1);
    for (int n = 0; n < 10; ++n) {
      uint8_t reply[kPacketBytes] = {};
      reply[0] = 3;  // a proximity report: sensor 0 reads the exchange's number
      // Exchange n reads 100 + n, so the last one, n = 9, gives the 109 expected at the end.
      reply[1] = static_cast<uint8_t>(100 + n);
      field.exchange(command, reply, results[n]);
    }
  }
  SimEnvironment env(std::map<std::string, std::string>{{"QUIBO_SIM_REPLAY", recorded}});
  Lines lines;
  ASSERT_EQ(setLinkRecording(replayed.c_str()), 0);
  setRobotAddresses(&robot, 1);
  // Puts the robot at rest as in the packet built above. Any other setting would make the commands
  // differ and produce a replay line, which the test rules out.
  setCompletePacket(robot, 0, 0, 0, std::array<unsigned char, 2>{}.data(), 0, 0, 0);
  disableSleep(robot);
  const QuiboLinkStats before = quibo::test::linkStats();
  startCommunication(&robot, 1);
  // Gone at the field's unplug, back at the next attempt, gone at the end.
  ASSERT_TRUE(waitUntil([&] { return quibo::test::linkStats().reconnects > before.reconnects; }));
  // The link is lost twice, at the field's unplug and at the end. Waiting for the reconnect first
  // makes this wait catch the second loss.
  ASSERT_TRUE(waitUntil([] { return getLinkState() == QUIBO_LINK_LOST; }));
  stopCommunication();
  ASSERT_EQ(setLinkRecording(nullptr), 0);
  const QuiboLinkStats after = quibo::test::linkStats();

  // Re-recorded, every status is the field's.
  std::vector<int> statuses;
  for (const recorded::Exchange &e : recorded::exchanges(readBack(replayed))) {
    statuses.push_back(e.replyStatus);
  }
  // Each libusb result comes back as a negative errno: -9 as EPIPE, -7 as ETIMEDOUT, -4 as ENODEV
  // and -8 as EOVERFLOW. The failed receive at the recording's end raises the counter below but
  // adds no eleventh exchange here.
  EXPECT_EQ(statuses,
            (std::vector<int>{0, 0, -EPIPE, -ETIMEDOUT, -ENODEV, 0, 0, -EOVERFLOW, 0, 0}));
  EXPECT_EQ(after.receivesFailed - before.receivesFailed, 5u) << "the field's four, and the end";
  EXPECT_EQ(after.reconnects - before.reconnects, 1u) << "back after the field's unplug";
  EXPECT_EQ(getProximity(robot, 0), 109) << "the last report";
  EXPECT_TRUE(replayLines(lines).empty());
  const std::vector<std::string> told = lines.all();
  // Searched for one by one, since lines about the unplug and the return may stand between them.
  // The -4 of the unplug is left out of this list.
  for (const char *line : {"bulk read error -9", "bulk read error -7", "bulk read error -8"}) {
    EXPECT_NE(std::find(told.begin(), told.end(), line), told.end()) << line;
  }
}

}  // namespace
}  // namespace simtest
