// The link as a whole: up or down, whether it holds a base station, and the
// stop request. Written by the link's start and stop (caller threads, one at
// a time) and, while the link is up, by the communication thread as the base
// station goes and comes back; read by any thread. In a child process of
// fork() the link is down (link-life.cpp).
//
// A program may return from main with the link up: the thread then still
// runs while static objects are destroyed, so it reaches only state that has
// nothing to destroy (atomics, plain arrays, and the transport's state, which
// is never destroyed), never a mutex or a string of static storage. The one
// lock it could need, on the choice of base station, is taken by the start
// alone: the reconnects open the base station that the start chose.
#pragma once

#include <atomic>

extern std::atomic<bool> linkUp;
extern std::atomic<bool> baseStationHeld;
// A base station was held at some time since the start: without one now,
// the link has lost it and is reconnecting.
extern std::atomic<bool> baseStationSeen;
// Not held because another program holds it: the last attempt found the base
// station but could not claim it.
extern std::atomic<bool> baseStationBusy;
// Polled by the communication thread wherever it may wait.
extern std::atomic<bool> stopRequested;

// The entry function of the communication thread (comm-thread.cpp).
void *CommThread(void *);
