// Whether a bridge may start next to the live stations it sees on the bus: a
// robot is served by one station only, and a station name is used once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bridge {

struct StationClaim {
  std::string name;
  std::string host;
  int64_t startedNs = 0;  // wall clock at its start
  bool serving = false;   // false while it is still checking, as this one is
  std::vector<int> robots;
};

// Why self must not start while other is alive, or "" when nothing stands in
// the way. Two stations that are both still checking yield to the one that
// started first (then to the smaller name, then host), so exactly one of
// them goes on.
std::string conflictWith(const StationClaim &self, const StationClaim &other);

}  // namespace bridge
