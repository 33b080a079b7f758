// One station on the bus: checks that no live station serves its robots,
// runs the link for them, and serves the topics until asked to stop.
#pragma once

#include <atomic>

#include "options.h"

namespace bridge {

// Exit statuses of quibobridge.
inline constexpr int kExitOk = 0;       // stopped when asked
inline constexpr int kExitFailure = 1;  // the DDS bus could not be joined
inline constexpr int kExitUsage = 2;    // bad command line or config file
inline constexpr int kExitRefused = 3;  // a live station serves one of its robots, or has its name

// Runs until stop becomes true, then stops the robots' wheels, the link and
// the DDS entities; returns one of the statuses above. stop may be set from a
// signal handler.
int runBridge(const Options &options, const std::atomic<bool> &stop);

}  // namespace bridge
