// The link as a whole: up or down, whether it holds a base station, and the
// stop request. Written by the link's start and stop (caller threads, one at
// a time), read by the communication thread and by any caller.
//
// A program may return from main with the link up: the thread then still
// runs while static objects are destroyed, so it reaches only state that has
// nothing to destroy (atomics and plain arrays), never a mutex or a string.
#pragma once

#include <atomic>

extern std::atomic<bool> linkUp;
extern std::atomic<bool> baseStationHeld;
// Polled by the communication thread wherever it may wait.
extern std::atomic<bool> stopRequested;

// The entry function of the communication thread (comm-thread.cpp).
void *CommThread(void *);
