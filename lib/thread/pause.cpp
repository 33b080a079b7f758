// The pause of the exchanges: the holders, the handshake with a packet being
// built, each thread's own hold, and the two waits (a caller for the build
// under way, the communication thread while paused).
#include "pause.h"

#include <pthread.h>

#include "link-events.h"
#include "pacing.h"
#include "quibolink.h"

std::atomic<uint32_t> stopTransmissionFlag;
std::atomic<bool> packetBuilding;

namespace {

// The calling thread holds a pause. Its thread-specific value under the key
// below is non-null meanwhile, so that the thread's end gives the pause back.
thread_local bool holdsPause = false;
int heldMarker;

void giveBackAtThreadEnd(void *) {
  // The ended thread's own hold, given back once; the last one ends the pause.
  if (stopTransmissionFlag.fetch_sub(1) == 1) tellLinkStateChange();
  wakeLinkThread();
}

// Made once, on first use. Without a key (the process has used up its keys)
// a pause still works; only a thread's end then does not give it back.
bool holdKey(pthread_key_t &key) {
  static pthread_key_t made;
  static const bool ok = pthread_key_create(&made, giveBackAtThreadEnd) == 0;
  key = made;
  return ok;
}

void markHold(bool held) {
  holdsPause = held;
  pthread_key_t key;
  if (holdKey(key)) pthread_setspecific(key, held ? &heldMarker : nullptr);
}

// The one wait of a caller taking a pause: a build lasts microseconds.
void waitForPacketBuilt() {
  while (packetBuilding.load()) {
  }
}

}  // namespace

bool linkPaused() { return stopTransmissionFlag.load() != 0; }

bool callerHoldsPause() { return holdsPause; }

bool beginPacketBuild() {
  packetBuilding.store(true);
  if (!linkPaused()) return true;
  packetBuilding.store(false);
  return false;
}

void endPacketBuild() { packetBuilding.store(false); }

void waitWhilePaused(const std::atomic<bool> &stop) { sleepWhile(linkPaused, stop); }

void forgetPausesAfterFork() {
  stopTransmissionFlag.store(holdsPause ? 1 : 0);
  packetBuilding.store(false);
}

extern "C" {

void stopTransferData() {
  if (!holdsPause) {
    markHold(true);
    // One more thread holds a pause; the first one pauses the link.
    if (stopTransmissionFlag.fetch_add(1) == 0) tellLinkStateChange();
  }
  // An exchange may be building its packet from the table right now: once it
  // is built, the caller's writes reach only packets built after the pause.
  waitForPacketBuilt();
}

void resumeTransferData() {
  if (!holdsPause) return;
  markHold(false);
  // This thread's own pause, and only it; the last one lets the link run.
  if (stopTransmissionFlag.fetch_sub(1) == 1) tellLinkStateChange();
  wakeLinkThread();  // a paused thread sleeps until a pause ends
}

}  // extern "C"
