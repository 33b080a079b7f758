// quibobag record: every selected topic of the bus into an MCAP file, the
// samples as they came, serialized, never decoded.
#pragma once

#include <atomic>

#include "options.h"

namespace bag {

// Runs until stop becomes true or the duration is over, then completes the
// file; returns one of the exit statuses of options.h. stop may be set from
// a signal handler.
int record(const Options &options, const std::atomic<bool> &stop);

}  // namespace bag
