// A robot's RobotState, read from the library's table: the table is the
// truth, the bridge keeps no copy of its own.
#pragma once

#include <cstdint>

#include "quibobus.h"
#include "quibolink.h"

namespace bridge {

// Fills every field of state for the robot at address, with the name of the
// station that serves it. The fields all come from the report that
// state.reports counts; its time stamp is reckoned from the wall clock read
// with the robot's counters. False (state unchanged) for an address that is
// not among the robots in use.
bool readRobotState(int address, const char *station, QuiboBusRobotState &state);

}  // namespace bridge
