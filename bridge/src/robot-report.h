// A robot's RobotState, read from the library's table: the table is the
// truth, the bridge keeps no copy of its own.
#pragma once

#include "quibobus.h"
#include "quibolink.h"

namespace bridge {

// Fills every field of state for the robot at address, with the counters
// that getRobotStats() gave and the name of the station that serves it.
void readRobotState(int address, const char *station, const QuiboRobotStats &stats,
                    QuiboRobotState &state);

}  // namespace bridge
