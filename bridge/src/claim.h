// Which station commands a robot that more than one claims: a starting
// bridge yields to the live stations it sees on the bus, and of two serving
// stations the one that started first keeps the robot. Every bridge computes
// the same answer from the same Station samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bridge {

struct StationClaim {
  std::string name;
  std::string host;
  int64_t startedNs = 0;  // wall clock at its start
  bool serving = false;   // false while it is still checking, as a starting one is
  std::vector<int> robots;
};

// Why self must not start while other is alive, or "" when nothing stands in
// the way. Two stations that are both still checking yield to the one that
// started first (then to the smaller name, then host), so exactly one of
// them goes on.
std::string conflictWith(const StationClaim &self, const StationClaim &other);

// Whether a keeps a robot that b claims too: a started first, then has the
// smaller name, then host.
bool startedBefore(const StationClaim &a, const StationClaim &b);

// A robot that a serving station and another live serving station both claim.
struct Contest {
  int address = 0;
  std::string station;  // the other station
  std::string host;
  bool yielded = false;  // self leaves the robot to it: the first of the others to start
  bool operator==(const Contest &) const = default;
};

// Every robot of self that one of others (live, serving) claims too, in the
// order of self's robots, once each: when several others claim it, the one
// that started first.
std::vector<Contest> contestsOf(const StationClaim &self, const std::vector<StationClaim> &others);

}  // namespace bridge
