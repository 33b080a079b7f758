// The real communication thread over the scripted transport: every test
// starts with the link down, the transport fresh and the exchanges not paused,
// and leaves them so, whatever earlier tests of the process did.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "link-counters.h"
#include "poll-until.h"
#include "quibolink.h"
#include "scripted-transport.h"
#include "statistics-windows.h"

namespace linktest {

using namespace std::chrono_literals;

// Robot i gets the address base + i, so that the group a packet serves shows
// in its address bytes.
inline std::vector<int> addressesFrom(int base, int n) {
  std::vector<int> addrs(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) addrs[static_cast<size_t>(i)] = base + i;
  return addrs;
}

// The group served by a packet for robots numbered as by addressesFrom(base),
// robots 0..inUse-1 in use, or -1 when its four slots do not hold the four
// entries of one group (address 0 for an entry beyond the count). A packet
// of four zero slots serves group 0 when no robot is in use.
inline int groupOf(const scripted::Packet &packet, int base, int inUse = 100) {
  if (inUse == 0) {
    for (int k = 0; k < 4; ++k) {
      if (scripted::slotAddress(packet, k) != 0) return -1;
    }
    return 0;
  }
  const int first = scripted::slotAddress(packet, 0) - base;
  if (first < 0 || first % 4 != 0 || first >= inUse) return -1;
  for (int k = 1; k < 4; ++k) {
    const int expected = first + k < inUse ? base + first + k : 0;
    if (scripted::slotAddress(packet, k) != expected) return -1;
  }
  return first / 4;
}

// Intervals between the send times of consecutive packets, from packet `from` on.
inline std::vector<int64_t> sendIntervals(const std::vector<scripted::SentPacket> &packets,
                                          size_t from) {
  std::vector<int64_t> intervals;
  for (size_t j = from + 1; j < packets.size(); ++j) {
    intervals.push_back(packets[j].sentAtUs - packets[j - 1].sentAtUs);
  }
  return intervals;
}

// The interval below which a share of the intervals lies (0.1: the tenth
// percentile).
inline int64_t percentile(std::vector<int64_t> values, double share) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[static_cast<size_t>(share * (values.size() - 1))];
}

// How far the sends from packet `from` to the last fall short of `interval`
// each. A send lags its pacing point by however long the thread took to get
// there (longer when it was preempted), so the span is measured from the
// least-lagged of the first ten sends: from a send that did not lag, the
// span is at least the sum of the pacing intervals.
inline int64_t spanShortfall(const std::vector<scripted::SentPacket> &packets, size_t from,
                             int64_t interval) {
  const size_t last = packets.size() - 1;
  int64_t least = INT64_MAX;
  for (size_t i = from; i < from + 10 && i < last; ++i) {
    const int64_t span = packets[last].sentAtUs - packets[i].sentAtUs;
    least = std::min(least, static_cast<int64_t>(last - i) * interval - span);
  }
  return least;
}

using quibo::test::pollUntil;
using quibo::test::StatisticsWindows;

// What the library printed while its base station went away after the fifth
// packet and came back at once (within the second of the loss), and the link
// was stopped right after the return.
struct QuickReturn {
  bool cameBack;
  std::string out, err;
};

inline QuickReturn quickReturnThenStop(const std::vector<int> &addrs) {
  scripted::pullOutAfterSend(5, true);
  const uint64_t reconnectsBefore = quibo::test::linkStats().reconnects;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  startCommunication(addrs.data(), static_cast<int>(addrs.size()));
  QuickReturn r;
  r.cameBack = pollUntil([&] { return quibo::test::linkStats().reconnects > reconnectsBefore; });
  stopCommunication();
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

class Link : public testing::Test {
 protected:
  void SetUp() override {
    stopCommunication();
    scripted::reset();
    resumeTransferData();
  }
  void TearDown() override {
    stopCommunication();
    resumeTransferData();
  }
};

}  // namespace linktest
