// How the communication thread waits: for its next pacing point, and while
// the exchanges are paused. Spinning (the default) starts the next exchange
// the moment it is allowed; the low-CPU mode sleeps until shortly before.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr uint64_t kPacingUs = 4000;

// QUIBO_PACING_SPIN or QUIBO_PACING_LOW_CPU; written by setPacingMode() from
// any thread, read at each wait.
extern std::atomic<int> pacingMode;
bool lowCpuPacing();

// Called by the communication thread as it starts: lets its sleeps end on time.
void preparePacingThread();

// Waits until more than kPacingUs have passed since pacingPoint; false when
// `stop` was raised first. `now` gets the last clock reading.
bool waitForPacingPoint(uint64_t pacingPoint, uint64_t &now, const std::atomic<bool> &stop);

// One turn of a poll loop (the pause, a delivery wait): nothing when
// spinning, a short sleep in the low-CPU mode.
void pollPause();
