// The pause of the exchanges, in one place: which caller threads hold one,
// the handshake with a command packet being built, and each thread's own
// hold. The callers (stopTransferData, resumeTransferData,
// sendMessageToRobot) and the communication thread use only what is here.
//
// Each caller thread holds at most one pause; the thread makes no exchange
// while any is held. Taking a pause waits until no packet is being built, so
// that the caller's writes reach only packets built after it. A thread that
// ends while it holds a pause gives it back.
#pragma once

#include <atomic>
#include <cstdint>

// How many caller threads hold a pause (0: exchanges run). Each thread adds
// and removes only its own hold; the communication thread sleeps until a
// hold ends.
extern std::atomic<uint32_t> stopTransmissionFlag;
// True from just before the communication thread tests the pause until its
// command packet is built (beginPacketBuild .. endPacketBuild).
extern std::atomic<bool> packetBuilding;

// Any thread.
bool linkPaused();
// Whether the calling thread holds a pause.
bool callerHoldsPause();

// Communication thread, before it builds a packet: false while paused (no
// packet may be built then), otherwise true with the build under way. With
// the flag raised before the pause is tested, and a caller's hold counted
// before it looks at the flag (both sequentially consistent), a caller
// taking a pause either is seen here or waits for the build to end.
bool beginPacketBuild();
// The packet is built: a caller waiting to take a pause may write from now on.
void endPacketBuild();
// Communication thread: returns once no pause is held, or `stop` was raised.
void waitWhilePaused(const std::atomic<bool> &stop);

// For a child process after fork(): only the forking thread lives on, so
// the pauses of all other threads are forgotten (the forking thread keeps its
// own, which its resumeTransferData() still ends) and no packet is being
// built. Call it in the child before any other library call.
void forgetPausesAfterFork();
