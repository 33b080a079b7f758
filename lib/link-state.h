// The link as a whole: up or down, whether it holds a base station, and the
// stop request. Written by the link's start and stop (caller threads, one at
// a time) and, while the link is up, by the communication thread as the base
// station goes and comes back; read by any thread.
//
// A program may return from main with the link up: the thread then still
// runs while static objects are destroyed, so it reaches only state that has
// nothing to destroy (atomics and plain arrays), never a mutex or a string.
#pragma once

#include <atomic>

extern std::atomic<bool> linkUp;
extern std::atomic<bool> baseStationHeld;
// A base station was held at some time since the start: without one now,
// the link has lost it and is reconnecting.
extern std::atomic<bool> baseStationSeen;
// Polled by the communication thread wherever it may wait.
extern std::atomic<bool> stopRequested;

// The entry function of the communication thread (comm-thread.cpp).
void *CommThread(void *);
// Before the thread starts: a fresh statistics window for every robot, so
// that link quality reads full until the first window after the start
// closes, whatever the last run counted.
void beginFreshStatistics();
