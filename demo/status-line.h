// The line below the status screen: the link's state, the current robot's
// link quality (or that it has not answered yet) and the library's latest
// message with its age.
#pragma once
#include <cstdint>
#include <string>

namespace quibodemo {

struct LinkView {
  int state = 0;                  // getLinkState()
  uint32_t robot = 0;             // the current robot, 0..3
  double quality = 0;             // getRFQuality() of the current robot, -1 if absent
  const char *message = nullptr;  // the library's latest line, or nullptr
  long long messageAgeMs = 0;     // how long ago it came
  // getRobotStats() of the current robot counts no report: its quality says
  // nothing yet (it reads 100% until a whole window has passed).
  bool noReportYet = false;
};

// The line without a line end, cut to columns - 1 characters so that it never
// wraps.
std::string statusLine(const LinkView &view, int columns);

}  // namespace quibodemo
