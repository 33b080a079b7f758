// A recording of the real library on the emulated base station, as tshark
// shows it with the dissector (tools/wireshark/quibolink.lua): USB bulk
// traffic of device 1915:0101, every command slot as the program set it,
// every reply slot as the library decoded it, a failed receive as its status.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <vector>

#include "../sim/temp-dir.h"
#include "dissector-checks.h"
#include "emulated-base-station.h"
#include "link-stopper.h"
#include "poll-until.h"
#include "quibolink.h"
#include "recorded-file.h"

namespace {

using quibo::test::BaseStationReply;
using recordingtest::SetCommand;

constexpr int kFailEvery = 25;  // every 25th receive stalls

// Every slot of a robot in use a report, its kind and bytes changing from
// exchange to exchange (kinds 3..8, 8 an answer of no known layout); the
// slots of entries not in use a lost reply.
quibo::test::BaseStationResponder varyingReports(std::atomic<uint32_t> &exchanges) {
  return [&exchanges](std::span<const std::uint8_t> command) {
    const uint32_t n = exchanges.fetch_add(1) + 1;
    if (n % kFailEvery == 0) return BaseStationReply::failure();
    std::vector<std::uint8_t> reply(64, 0);
    uint32_t noise = n * 2654435761u;
    for (int k = 0; k < 4; ++k) {
      const int address = (command[1 + 15 * k + 13] << 8) | command[1 + 15 * k + 14];
      if (address == 0) continue;
      // The two groups take turns: each group's kinds go round all six.
      reply[16 * k] = static_cast<std::uint8_t>(3 + (n / 2 + static_cast<uint32_t>(k)) % 6);
      for (int b = 1; b < 16; ++b) {
        noise = noise * 1103515245u + 12345u;
        reply[16 * k + b] = static_cast<std::uint8_t>(noise >> 16);
      }
    }
    return BaseStationReply::data(reply);
  };
}

TEST(UsbRecording, TsharkShowsTheBaseStationsBulkTrafficAndTheDissectorEveryField) {
  std::atomic<uint32_t> exchanges{0};
  quibo::test::EmulatedBaseStation station(varyingReports(exchanges));
  quibo::test::LinkStopper stopper;
  simtest::TempDir dir;
  const std::string path = dir.file("emulated.pcap");

  // Six robots, two groups: the second one's last two slots not in use.
  const std::vector<int> addrs = {0x0B01, 0x0B02, 0x0B03, 0x0B04, 0x0B05, 0x0B06};
  std::map<int, SetCommand> commands;
  setRobotAddresses(addrs.data(), 6);
  for (int i = 0; i < 6; ++i) {
    const SetCommand c{
        10 + 7 * i,
        -(20 + 9 * i),
        10 * i,
        255 - i,
        3 * i,
        1 << i,
        (i % 2 ? QUIBO_FLAG1_FRONT_IRS : 0) | (i % 3 ? QUIBO_FLAG1_OBSTACLE_AVOIDANCE : 0),
        0x80 >> i,
        false};
    const unsigned char flags[2] = {static_cast<unsigned char>(c.flags1),
                                    static_cast<unsigned char>(c.flags2)};
    setCompletePacket(addrs[i], static_cast<unsigned char>(c.red),
                      static_cast<unsigned char>(c.green), static_cast<unsigned char>(c.blue),
                      flags, static_cast<signed char>(c.left), static_cast<signed char>(c.right),
                      static_cast<unsigned char>(c.smallLeds));
    commands[addrs[i]] = c;
  }
  enableSleep(addrs[5]);  // the sleeping form
  commands[addrs[5]].asleep = true;
  commands[addrs[5]].flags1 = QUIBO_FLAG1_SLEEP;  // alone

  setLinkMessages(0);  // the stalled receives' lines
  ASSERT_EQ(setLinkRecording(path.c_str()), 0);
  startCommunication(addrs.data(), 6);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return exchanges.load() >= 120; }));
  stopCommunication();
  ASSERT_EQ(setLinkRecording(nullptr), 0);
  setLinkMessages(1);

  recorded::File file;
  std::string error;
  ASSERT_TRUE(recorded::read(path, file, error)) << error;
  const std::vector<dissected::Frame> frames = recordingtest::dissectOrFail(path);
  recordingtest::expectBulkTrafficOfTheBaseStation(frames, file);
  EXPECT_GE(recordingtest::expectCommandsAsSet(frames, commands), 4 * 100);
  EXPECT_GE(recordingtest::expectRepliesDecodedAsTheLibraryDoes(frames, file), 500);
  recordingtest::expectLastReportsAreTheTables(frames, {addrs.begin(), addrs.begin() + 5});

  // The stalled receives: a completion with the status and no data.
  int stalled = 0;
  for (const recorded::Exchange &e : recorded::exchanges(file)) {
    if (e.replyStatus == 0) continue;
    EXPECT_EQ(e.replyStatus, -EPIPE);
    EXPECT_TRUE(e.reply.empty());
    ++stalled;
  }
  EXPECT_GE(stalled, 4);
}

}  // namespace
