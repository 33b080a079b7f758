// QUIBO_RECORD: an unchanged program recorded from its first start of the
// link, across its later starts, until it ends the recording; never by a
// child of fork(), which would empty its parent's file. A program of its
// own, as the variable is read at the process's first start.
#include <cstdlib>
#include <filesystem>

#include "forked-child.h"
#include "recording-fixture.h"

namespace recordingtest {
namespace {

TEST_F(Recording, QuiboRecordRecordsFromTheFirstStartOnUntilTheProgramEndsIt) {
  const std::string path = dir.file("from-environment.pcap");
  ASSERT_EQ(setenv("QUIBO_RECORD", path.c_str(), 1), 0);
  const auto addrs = addressesFrom(0x3100, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(10));
  stopCommunication();
  const size_t firstRun = scripted::sent().size();
  EXPECT_EQ(recorded::exchanges(readBack(path)).size(), firstRun);

  // The next start goes on in the same file.
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(firstRun + 10));
  stopCommunication();
  EXPECT_EQ(recorded::exchanges(readBack(path)).size(), scripted::sent().size());

  // A child's start records nothing, and leaves the parent's file as it is.
  const uintmax_t before = std::filesystem::file_size(path);
  if (quibo::test::kChildMayStartThreads) {
    quibo::test::ForkedChild child([&](quibo::test::ChildReport &report) {
      const size_t exchangesBefore = scripted::exchanges();
      startCommunication(addrs.data(), 4);
      report.expect(scripted::waitForExchanges(exchangesBefore + 10, 5s), "the child's link runs");
      stopCommunication();
    });
    EXPECT_EQ(child.forked() ? child.finish(10s) : "fork failed", "");
    EXPECT_EQ(std::filesystem::file_size(path), before);
  }

  // Ended by the program, it is not taken up again at a later start.
  ASSERT_EQ(setLinkRecording(nullptr), 0);
  const uintmax_t ended = std::filesystem::file_size(path);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(scripted::exchanges() + 10));
  stopCommunication();
  EXPECT_EQ(std::filesystem::file_size(path), ended);
  unsetenv("QUIBO_RECORD");
}

}  // namespace
}  // namespace recordingtest
