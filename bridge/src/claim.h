// Which station commands a robot that more than one claims: a starting
// bridge yields to the live stations it sees on the bus, and of two serving
// stations the one whose link runs keeps the robot, then the one that
// started first. No wall clock decides: a station's start is counted back
// on this bridge's own monotonic clock from how long the station says it has
// run, and two starts closer than kSameStartUs, which the network's delay
// could put in either order, go by the participants' GUIDs. Every bridge
// computes the same answer from the same Station samples.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bridge {

inline constexpr int64_t kSameStartUs = 2000 * 1000;

struct StationClaim {
  std::string name;
  std::string host;
  // When it started, on this bridge's monotonic clock (microseconds): its own
  // exactly, another's from its samples as they were taken, the earliest of
  // them (the network's delays only ever make a station look younger).
  int64_t startUs = 0;
  bool serving = false;            // false while it is still checking, as a starting one is
  bool linkRuns = false;           // its link is running: it reaches its robots
  std::array<uint8_t, 16> guid{};  // its participant's, the same for every station that sees it
  std::vector<int> robots;
};

// Whether a goes before b: its link runs and b's does not, else it started
// first (more than kSameStartUs before), else it has the smaller GUID.
// startedFirst tells whether the start decided it.
bool goesBefore(const StationClaim &a, const StationClaim &b, bool *byStart = nullptr);

// Why self must not start while other is alive, or "" when nothing stands in
// the way. Two stations that are both still checking yield to the one that
// goes before, so exactly one of them goes on.
std::string conflictWith(const StationClaim &self, const StationClaim &other);

// What made the keeper of a contested robot keep it.
enum class KeptFor { kLinkRuns, kStartedFirst, kGuid };

// A robot that a serving station and another live serving station both claim.
struct Contest {
  int address = 0;
  std::string station;  // the other station
  std::string host;
  bool yielded = false;  // self leaves the robot to it: the first of the others
  KeptFor why = KeptFor::kStartedFirst;
  bool operator==(const Contest &) const = default;
};

// Every robot of self that one of others (live, serving) claims too, in the
// order of self's robots, once each: when several others claim it, the one
// that goes before the rest.
std::vector<Contest> contestsOf(const StationClaim &self, const std::vector<StationClaim> &others);

}  // namespace bridge
