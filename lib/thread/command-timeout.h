// The command deadline (setCommandTimeout()): a robot whose command no
// caller has touched for the time set gets wheel speeds 0, once, until its
// command is set again. The time is written by any thread; the rest is the
// communication thread's own, which takes each robot's "touched"
// (robot-table.h) as it serves it.
#pragma once

#include <atomic>
#include <cstdint>

// Milliseconds, 0: no deadline. Any thread writes, all read.
extern std::atomic<uint32_t> commandTimeoutMs;

// Communication thread, after serving entry i (in use) at nowUs: a touch
// seen starts its time afresh; past the deadline its wheels go to 0 in the
// table, once.
void keepCommandDeadline(int i, uint64_t nowUs);
// Communication thread, as it starts: every robot's time starts at its
// first service.
void startCommandDeadlines();
