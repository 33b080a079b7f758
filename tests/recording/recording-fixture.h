// The link over the scripted transport with recordings: every test starts
// and ends with the link down and no recording on, in a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim/temp-dir.h"
#include "link-counters.h"
#include "poll-until.h"
#include "quibolink.h"
#include "recorded-file.h"
#include "scripted-transport.h"

namespace recordingtest {

using namespace std::chrono_literals;
using quibo::test::linkStats;
using quibo::test::pollUntil;
using simtest::TempDir;

inline std::vector<int> addressesFrom(int base, int n) {
  std::vector<int> addrs;
  for (int i = 0; i < n; ++i) addrs.push_back(base + i);
  return addrs;
}

// The file read back, or a failure that names what libpcap said.
inline recorded::File readBack(const std::string &path) {
  recorded::File file;
  std::string error;
  EXPECT_TRUE(recorded::read(path, file, error)) << path << ": " << error;
  return file;
}

class Recording : public testing::Test {
 protected:
  void SetUp() override {
    stopCommunication();
    setLinkRecording(nullptr);
    scripted::reset();
  }
  void TearDown() override {
    stopCommunication();
    setLinkRecording(nullptr);
  }

  TempDir dir;
};

}  // namespace recordingtest
