// The rules by which stations share out the robots they claim.
#include "claim.h"

#include <algorithm>
#include <tuple>

namespace bridge {

// Settles who gets a robot by comparing claims as start time, then name, then host, so equal start
// times still give one order. conflictWith() judges a station that is still starting, contestsOf()
// one at work, and both lean on this order.
bool startedBefore(const StationClaim &a, const StationClaim &b) {
  return std::tie(a.startedNs, a.name, a.host) < std::tie(b.startedNs, b.name, b.host);
}

std::string conflictWith(const StationClaim &self, const StationClaim &other) {
  const std::string where = "station " + other.name + " on host " + other.host;
  if (other.name == self.name)
    return "the station name " + self.name + " is already used by " + where;
  const auto shared = std::find_first_of(self.robots.begin(), self.robots.end(),
                                         other.robots.begin(), other.robots.end());
  if (shared == self.robots.end()) return "";
  const std::string robot = "robot " + std::to_string(*shared);
  // Start order does not count here: a station already serving wins even over one with an earlier
  // start time.
  if (other.serving) return robot + " is already served by " + where;
  return startedBefore(other, self)
             ? robot + " is also claimed by " + where + ", which started first"
             : "";
}

std::vector<Contest> contestsOf(const StationClaim &self, const std::vector<StationClaim> &others) {
  std::vector<Contest> contests;
  for (int address : self.robots) {
    const StationClaim *first = nullptr;
    for (const StationClaim &other : others) {
      if (!other.serving ||
          std::find(other.robots.begin(), other.robots.end(), address) == other.robots.end()) {
        continue;
      }
      // Rivals started at 5 and 3, self at 4: first ends as the one from 3, and yielded is true.
      if (!first || startedBefore(other, *first)) first = &other;
    }
    if (first) contests.push_back({address, first->name, first->host, startedBefore(*first, self)});
  }
  return contests;
}

}  // namespace bridge
