// A writer that falls behind: the ring drops exchanges and counts their
// packets, the writer says so in a line, and the file holds every exchange
// that was not dropped. The writer is held up by a named pipe of one page
// that the test reads only later, and the ring here holds 8 exchanges.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "lines.h"
#include "recording-fixture.h"

uint32_t recordingRingEntries() { return 8; }

namespace recordingtest {
namespace {

TEST_F(Recording, AWriterBehindDropsCountsAndSaysSoAndKeepsTheRest) {
  const std::string fifo = dir.file("slow-reader");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fcntl(reader, F_SETPIPE_SZ, 4096);
  Lines lines;
  const uint64_t droppedBefore = linkStats().recordingDropped;
  ASSERT_EQ(setLinkRecording(fifo.c_str()), 0);
  const auto addrs = addressesFrom(0x3300, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(pollUntil([&] { return linkStats().recordingDropped > droppedBefore; }))
      << "the writer is stuck in the pipe and the ring full";

  // Now read, so that the writer goes on; the link's exchanges from here on
  // fit the ring again.
  std::string bytes;
  std::thread drain([&] {
    fcntl(reader, F_SETFL, 0);
    char chunk[4096];
    for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
  });
  ASSERT_TRUE(pollUntil([&] { return !lines.startingWith("link recording:").empty(); }));
  stopCommunication();
  ASSERT_EQ(setLinkRecording(nullptr), 0);
  drain.join();
  close(reader);

  const uint64_t dropped = linkStats().recordingDropped - droppedBefore;
  EXPECT_EQ(dropped % 2, 0u) << "both packets of an exchange";
  const std::string copy = dir.file("copy.pcap");
  std::ofstream(copy, std::ios::binary) << bytes;
  const size_t kept = recorded::exchanges(readBack(copy)).size();
  EXPECT_EQ(kept + dropped / 2, scripted::sent().size()) << "no exchange lost uncounted";
  EXPECT_GT(kept, 0u);

  // The last line tells the whole count of this recording.
  const std::vector<std::string> told = lines.startingWith("link recording:");
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), "link recording: " + std::to_string(dropped) +
                             " packets dropped: the writer fell behind");
}

}  // namespace
}  // namespace recordingtest
