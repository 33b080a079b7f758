// The bridge's Station sample: who it is, which robots it serves, and the
// link's state and counters as the library tells them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quibobus.h"

namespace bridge {

struct StationIdentity {
  std::string name;
  std::string host;
  std::string baseStation;
  int64_t startedNs = 0;  // wall clock, for people
  uint64_t startUs = 0;   // monotonic clock: how others order the claims
  uint32_t commandTimeoutMs = 0;
  std::vector<int32_t> robots;
};

// Fills station; its sequences point into identity and conflicts, which must
// outlive the sample's use.
void readStation(const StationIdentity &identity, bool serving,
                 const std::vector<QuiboBusRobotConflict> &conflicts, QuiboBusStation &station);

}  // namespace bridge
