// A recording of the simulator variant, as tshark shows it with the
// dissector: the simulated base station's bulk traffic as device 1915:0101,
// every command slot as the program set it, every report as the library
// decoded it, and robots that drive.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "dissector-checks.h"
#include "link-counters.h"
#include "link-fixture.h"
#include "recorded-file.h"
#include "temp-dir.h"

namespace simtest {
namespace {

using recordingtest::SetCommand;

TEST(SimRecording, TsharkShowsTheSimulatorsTrafficDecodedAsTheLibraryReadsIt) {
  SimEnvironment env(std::map<std::string, std::string>{{"QUIBO_SIM_STEP_US", "20000"}});
  TempDir dir;
  const std::string path = dir.file("simulated.pcap");
  const std::vector<int> addrs = {0x0C01, 0x0C02, 0x0C03, 0x0C04};
  std::map<int, SetCommand> commands;
  setRobotAddresses(addrs.data(), 4);
  for (int i = 0; i < 4; ++i) {
    const SetCommand c{40 + 10 * i, 40, 25 * i, 100, 0, 0x0F, QUIBO_FLAG1_FRONT_IRS, 0, false};
    const unsigned char flags[2] = {static_cast<unsigned char>(c.flags1), 0};
    setCompletePacket(addrs[i], static_cast<unsigned char>(c.red),
                      static_cast<unsigned char>(c.green), static_cast<unsigned char>(c.blue),
                      flags, static_cast<signed char>(c.left), static_cast<signed char>(c.right),
                      static_cast<unsigned char>(c.smallLeds));
    commands[addrs[i]] = c;
  }
  ASSERT_EQ(setLinkRecording(path.c_str()), 0);
  const uint64_t before = quibo::test::linkStats().exchanges;
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(waitUntil([&] { return quibo::test::linkStats().exchanges >= before + 200; }));
  stopCommunication();
  ASSERT_EQ(setLinkRecording(nullptr), 0);

  recorded::File file;
  std::string error;
  ASSERT_TRUE(recorded::read(path, file, error)) << error;
  const std::vector<dissected::Frame> frames = recordingtest::dissectOrFail(path);
  recordingtest::expectBulkTrafficOfTheBaseStation(frames, file);
  EXPECT_GE(recordingtest::expectCommandsAsSet(frames, commands), 4 * 200);
  EXPECT_GE(recordingtest::expectRepliesDecodedAsTheLibraryDoes(frames, file), 200 * 4 * 5);
  recordingtest::expectLastReportsAreTheTables(frames, addrs);

  // The robots drove: the first odometry report of robot 0 and its last.
  std::vector<long> x;
  for (const dissected::Frame &f : frames) {
    if (!f.decoded || f.command) continue;
    for (const dissected::Slot &s : f.slots) {
      if (s.number("quibolink.address") == addrs[0] && s.number("quibolink.report") == 7) {
        x.push_back(s.number("quibolink.x").value_or(0));
      }
    }
  }
  ASSERT_GE(x.size(), 2u);
  EXPECT_GT(x.back() - x.front(), 50) << "mm along its heading";
}

}  // namespace
}  // namespace simtest
