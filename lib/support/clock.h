// Monotonic microseconds for pacing, statistics and delivery time-outs: a
// change of the wall-clock time must not end a wait early or stretch it.
// The clock itself is the one that the bridge and the tools read too.
#pragma once
#include <cstdint>

#include "clocks.h"

using quibo::monotonicMicros;

// Sleeps until the monotonic clock reads `us` (at once if it already does).
void sleepUntilMicros(uint64_t us);

inline void sleepForMicros(uint64_t us) { sleepUntilMicros(monotonicMicros() + us); }
