// The link's life cycle as callers drive it: start and stop (one at a time,
// from any thread), the link's state, and the link in a child process of
// fork().
#include <pthread.h>

#include <mutex>

#include "address-index.h"
#include "after-fork.h"
#include "exchange.h"
#include "line-handoff.h"
#include "link-events.h"
#include "link-state.h"
#include "link-stats.h"
#include "link.h"
#include "messages.h"
#include "pacing.h"
#include "pause.h"
#include "presence.h"
#include "quibolink.h"
#include "recording.h"
#include "robot-table.h"
#include "transport.h"

std::atomic<bool> linkUp;
std::atomic<bool> baseStationHeld;
std::atomic<bool> baseStationSeen;
std::atomic<bool> baseStationBusy;
std::atomic<bool> stopRequested;

namespace {

// Start and stop run one at a time under linkMutex; threadRunning and
// commThread are touched only there.
std::mutex linkMutex;
bool threadRunning = false;
pthread_t commThread;

void takeLinkDown() {
  if (!linkUp.load()) return;
  if (threadRunning) {
    stopRequested.store(true);
    wakeLinkThread();
    usb_interrupt();  // a transfer that hangs ends now, not after its time-out
    pthread_join(commThread, nullptr);
    threadRunning = false;
  }
  // The thread's queued lines before the stop's own, all before the stop returns.
  endLineThread();
  recordLinkStop();
  closeCommunication();
  flushHeldLines();
  baseStationHeld.store(false);
  baseStationSeen.store(false);
  baseStationBusy.store(false);
  linkUp.store(false);
  tellLinkStopped();
}

#if !defined(_WIN32)
// A child of fork() has none of the parent's threads: no communication
// thread, and no caller that could end a pause or let go of a lock. Its link
// is down, and a start there is a first start (a fresh libusb context, the
// base station opened anew). The parent's USB handle and claim stay the
// parent's: the child never releases or closes them. Stores only, as after a
// fork nothing may wait for a thread that is not there.
void forgetLinkAfterFork() {
  usb_forget_after_fork();
  unlockAfterFork(linkMutex);
  threadRunning = false;
  linkUp.store(false);
  baseStationHeld.store(false);
  baseStationSeen.store(false);
  baseStationBusy.store(false);
  stopRequested.store(false);
  // The pauses of the threads that are gone end with them; the forking
  // thread keeps its own. No packet is being built: a pause returns at once.
  forgetPausesAfterFork();
  addressWritersAfterFork();
  deliveryAfterFork();
  baseStationChoiceAfterFork();
  messagesAfterFork();
  pacingAfterFork();
  linkEventsAfterFork();
  recordingAfterFork();
}

// At load, so that a child forked before the first start is covered too.
[[maybe_unused]] const int forkHandlerRegistered =
    pthread_atfork(nullptr, nullptr, forgetLinkAfterFork);
#endif

}  // namespace

void bringLinkUp(const int *robotAddr, int numRobots, bool storeAddresses) {
  std::lock_guard lock(linkMutex);
  takeLinkDown();  // never two threads exchanging at once
  // Written before the thread starts, so that its first exchange serves the
  // robots of this start, group 0 first.
  if (storeAddresses) {
    setRobotAddresses(robotAddr, numRobots);
  } else {
    setRobotsInUse(numRobots);
  }
  openCommunication();
  writeLeadByte();
  linkUp.store(true);
  baseStationHeld.store(usb_is_open());
  baseStationSeen.store(usb_is_open());
  baseStationBusy.store(usb_claim_refused());
  startPresence(usb_is_open() ? Presence::Held : Presence::Waiting);
  tellLinkStateChange();
  // Without a base station too: the thread waits for one to appear.
  stopRequested.store(false);
  beginFreshStatistics();
  startLineThread();
  recordLinkStart();
  if (pthread_create(&commThread, nullptr, CommThread, nullptr) != 0) {
    report(Message::ThreadFailed);
  } else {
    threadRunning = true;
  }
}

extern "C" {

void startCommunication(const int *robotAddr, int numRobots) {
  bringLinkUp(robotAddr, numRobots, true);
}

void stopCommunication() {
  std::lock_guard lock(linkMutex);
  takeLinkDown();
}

int getLinkState() {
  if (!linkUp.load()) return QUIBO_LINK_DOWN;
  // Without a base station nothing is exchanged, paused or not.
  if (!baseStationHeld.load()) {
    if (baseStationBusy.load()) return QUIBO_LINK_BUSY;
    return baseStationSeen.load() ? QUIBO_LINK_LOST : QUIBO_LINK_WAITING;
  }
  return linkPaused() ? QUIBO_LINK_PAUSED : QUIBO_LINK_RUNNING;
}

}  // extern "C"
