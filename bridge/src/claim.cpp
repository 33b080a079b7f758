// The rule by which a starting bridge yields to the live stations it sees.
#include "claim.h"

#include <algorithm>
#include <tuple>

namespace bridge {

std::string conflictWith(const StationClaim &self, const StationClaim &other) {
  const std::string where = "station " + other.name + " on host " + other.host;
  if (other.name == self.name)
    return "the station name " + self.name + " is already used by " + where;
  const auto shared = std::find_first_of(self.robots.begin(), self.robots.end(),
                                         other.robots.begin(), other.robots.end());
  if (shared == self.robots.end()) return "";
  const std::string robot = "robot " + std::to_string(*shared);
  if (other.serving) return robot + " is already served by " + where;
  const bool otherFirst = std::tie(other.startedNs, other.name, other.host) <
                          std::tie(self.startedNs, self.name, self.host);
  return otherFirst ? robot + " is also claimed by " + where + ", which started first" : "";
}

}  // namespace bridge
