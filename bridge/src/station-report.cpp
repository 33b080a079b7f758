// Station from the library's link state and counters.
#include "station-report.h"

#include <cstdio>
#include <type_traits>

#include "clocks.h"
#include "quibolink.h"
#include "station-counters.h"

namespace bridge {

// These equalities let readStation() copy the link state with a plain cast; if the two sets of
// numbers drifted apart, the build would stop instead of the bus telling a wrong state.
static_assert(quibolink_msg_Station_Constants_LINK_DOWN == QUIBO_LINK_DOWN &&
                  quibolink_msg_Station_Constants_LINK_WAITING == QUIBO_LINK_WAITING &&
                  quibolink_msg_Station_Constants_LINK_RUNNING == QUIBO_LINK_RUNNING &&
                  quibolink_msg_Station_Constants_LINK_PAUSED == QUIBO_LINK_PAUSED &&
                  quibolink_msg_Station_Constants_LINK_LOST == QUIBO_LINK_LOST &&
                  quibolink_msg_Station_Constants_LINK_BUSY == QUIBO_LINK_BUSY,
              "the bus tells the link's state in the library's own numbers");
// Requires the same type on both sides, so that copying a counter can neither narrow it nor change
// its sign.
#define QUIBO_COUNTER_SAME_TYPE(name, member)                                                      \
  static_assert(std::is_same_v<decltype(QuiboLinkStats::name), decltype(QuiboBusStation::member)>, \
                "the bus carries " #name " as the library counts it");
QUIBOBUS_STATION_COUNTERS(QUIBO_COUNTER_SAME_TYPE)
#undef QUIBO_COUNTER_SAME_TYPE

void readStation(const StationIdentity &identity, bool serving,
                 const std::vector<QuiboBusRobotConflict> &conflicts, QuiboBusStation &station) {
  // Clears what an earlier call left, so the counters read 0 if the library gives none below.
  station = {};
  // A name too long for its array is cut to fit and still terminated.
  std::snprintf(station.name, sizeof station.name, "%s", identity.name.c_str());
  std::snprintf(station.host, sizeof station.host, "%s", identity.host.c_str());
  std::snprintf(station.base_station, sizeof station.base_station, "%s",
                identity.baseStation.c_str());
  station.started_ns = identity.startedNs;
  // Both times must come from the monotonic clock; the difference then does not jump when the wall
  // clock is set.
  station.us_since_start = quibo::monotonicMicros() - identity.startUs;
  station.serving = serving;
  station.link_state = static_cast<uint8_t>(getLinkState());
  station.robots._length = station.robots._maximum = static_cast<uint32_t>(identity.robots.size());
  // The sequence points into identity's own vector, and the cast only satisfies its non-const
  // pointer type. The sample is valid only while identity and conflicts live and their vectors are
  // not reallocated.
  station.robots._buffer = const_cast<int32_t *>(identity.robots.data());
  station.robots._release = false;
  station.conflicts._length = station.conflicts._maximum = static_cast<uint32_t>(conflicts.size());
  station.conflicts._buffer = const_cast<QuiboBusRobotConflict *>(conflicts.data());
  station.conflicts._release = false;
  station.command_timeout_ms = identity.commandTimeoutMs;
  QuiboLinkStats stats{};
  stats.size = sizeof stats;
  // On failure the rest of the sample stands, and the caller is not told.
  if (getLinkStats(&stats) == 0) {
#define QUIBO_COUNTER_FROM_STATS(name, member) station.member = stats.name;
    // Expands the same list as the type check above, so a counter added to it is both checked and
    // copied.
    QUIBOBUS_STATION_COUNTERS(QUIBO_COUNTER_FROM_STATS)
#undef QUIBO_COUNTER_FROM_STATS
  }
}

}  // namespace bridge
