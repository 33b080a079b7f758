// What a child process of fork() keeps of its parent's link: the table, as
// with the link down, and nothing that runs. Only the thread that forked is
// in the child, so each module forgets what the parent's other threads held
// or were doing, without waiting, closing or freeing anything (stores, and
// locks made anew). The one child handler (link-life.cpp, registered at load)
// calls these and the transport's usb_forget_after_fork().
#pragma once

#include <mutex>
#include <new>

// A lock as the child finds it may be held by a thread that is not there to
// let go of it: made anew, unlocked.
inline void unlockAfterFork(std::mutex &lock) { new (&lock) std::mutex; }

void addressWritersAfterFork();     // address-index.cpp
void deliveryAfterFork();           // delivery.cpp
void baseStationChoiceAfterFork();  // base-stations.cpp
void messagesAfterFork();           // messages.cpp
void pacingAfterFork();             // pacing.cpp
void linkEventsAfterFork();         // link-events.cpp
void recordingAfterFork();          // recording.cpp
