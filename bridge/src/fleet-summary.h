// The station's FleetSummary: every robot it commands at a glance (freshness,
// link quality, battery, alarms, whether it moves), read from the library's
// table every QUIBOBUS_SUMMARY_PERIOD_MS, for fleet views that need no more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quibobus.h"
#include "served-robots.h"

namespace bridge {

class FleetSummary {
 public:
  // startUs: when the station began serving, on the monotonic clock.
  FleetSummary(const std::string &station, const ServedRobots &served, uint64_t startUs);

  // Fills the summary of the robots this station commands now.
  const QuiboBusFleetSummary &read(uint64_t nowUs);

 private:
  struct Motion {
    bool seen = false;
    int32_t left = 0;
    int32_t right = 0;
    uint64_t changedUs = 0;
  };

  const ServedRobots &served_;
  uint64_t startUs_;
  std::vector<Motion> motion_;  // by place
  std::vector<QuiboBusRobotSummary> robots_;
  QuiboBusFleetSummary summary_{};
};

// The alarm bits of a robot (FleetSummary_Constants) from what its summary says.
uint8_t alarmsOf(bool reported, uint64_t msSinceReport, int linkQuality, int battery);

}  // namespace bridge
