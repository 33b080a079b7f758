// A robot's RobotState, read from the library's table: the table is the
// truth, the bridge keeps no copy of its own.
#pragma once

#include <cstdint>

#include "quibobus.h"
#include "quibolink.h"

namespace bridge {

// Fills every field of state for the robot at address, with the counters
// that getRobotStats() gave, the name of the station that serves it, and the
// wall clock (ns since 1970) at the time of the call, from which the time
// stamp of the robot's last report is reckoned. The fields all come from the
// report that state.reports counts, which may be a later one than stats told.
void readRobotState(int address, const char *station, QuiboRobotStats stats, int64_t wallNowNs,
                    QuiboBusRobotState &state);

}  // namespace bridge
