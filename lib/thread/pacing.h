// How the communication thread waits: for its next pacing point, and while
// the exchanges are paused. Spinning (the default) polls the clock up to the
// pacing point; the low-CPU mode, and either mode at real-time priority,
// sleeps once to shortly before it and spins only the rest, so that the next
// exchange still starts the moment it may. While paused it sleeps until the
// resume wakes it.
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
// Communication thread, during an exchange: the same stamp without taking
// it (0 while the packet has not been handed to the system).
uint64_t packetSubmittedAtUs();

// Waits until more than kPacingUs have passed since pacingPoint; false when
// `stop` was raised first (wakeLinkThread() ends a sleep at once). `now`
// gets the last clock reading.
bool waitForPacingPoint(uint64_t pacingPoint, uint64_t &now, const std::atomic<bool> &stop);
// Communication thread, in either mode: sleeps while holds() and no stop was
// raised (the pause's wait); wakeLinkThread() ends a sleep at once.
void sleepWhile(bool (*holds)(), const std::atomic<bool> &stop);
// After raising the stop, or ending a pause: a sleep of the communication
// thread ends now.
void wakeLinkThread();

// How long before the pacing point the thread's sleeps end, chosen from how
// late its recent sleeps woke up. Any thread.
uint64_t spinMarginUs();
// When the next exchange may start: the moment the last pacing wait ends
// (in the past while the exchange runs, and while the link is paused or
// without its base station). Any thread.
uint64_t nextExchangeDueUs();
