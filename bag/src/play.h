// quibobag play: a recording published back on the bus with its timing, so
// that the dashboard and any controller see the recorded run as if live.
#pragma once

#include <atomic>

#include "options.h"

namespace bag {

// Plays until the recording ends (with --loop: until stop), then leaves the
// bus; returns one of the exit statuses of options.h. stop may be set from a
// signal handler.
int play(const Options &options, const std::atomic<bool> &stop);

}  // namespace bag
