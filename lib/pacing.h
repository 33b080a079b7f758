// How the communication thread waits: for its next pacing point, and while
// the exchanges are paused. Spinning (the default) polls the clock up to the
// pacing point; the low-CPU mode, and either mode at real-time priority,
// sleeps once to shortly before it and spins only the rest, so that the next
// exchange still starts the moment it may.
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

// Communication thread, after an exchange: when its command packet was
// handed to the system (notePacketSubmitted(), transport.h), or 0 when it
// never was. Taking it forgets it.
uint64_t takePacketSubmission();

// Waits until more than kPacingUs have passed since pacingPoint; false when
// `stop` was raised first (interruptPacingWait() ends a sleep at once). `now`
// gets the last clock reading.
bool waitForPacingPoint(uint64_t pacingPoint, uint64_t &now, const std::atomic<bool> &stop);
// The stop, after raising its flag: a pacing wait under way ends now.
void interruptPacingWait();

// How long before the pacing point the thread's sleeps end, chosen from how
// late its recent sleeps woke up. Any thread.
uint64_t spinMarginUs();

// One turn of a caller's poll loop (a delivery wait): nothing when spinning,
// a short sleep in the low-CPU mode.
void pollPause();
// One turn of the communication thread's wait while paused: a short sleep
// whenever its pacing sleeps (low-CPU mode, real-time priority).
void pollPauseOnLinkThread();
