// The communication thread: back-to-back exchanges paced at more than 4 ms,
// group after group, with 5 s windows of link statistics; and the link's start,
// stop and pause.
#include <pthread.h>

#include <cstdio>
#include <mutex>
#include <type_traits>

#include "clock.h"
#include "exchange.h"
#include "link.h"
#include "packets.h"
#include "quibolink.h"
#include "robot-table.h"
#include "transport.h"

namespace {

constexpr uint64_t kPacingUs = 4000;
constexpr uint64_t kStatisticsWindowUs = 5000000;
constexpr double kFullQuality = 100.0;

// Start and stop run one at a time under linkMutex, from whichever caller
// thread; linkUp and threadRunning are written only there. stopRequested is
// polled by the thread wherever it may wait; baseStationHeld is read by
// getRFQuality from any thread.
std::mutex linkMutex;
std::atomic<bool> linkUp;
std::atomic<bool> threadRunning;
std::atomic<bool> stopRequested;
std::atomic<bool> baseStationHeld;
pthread_t commThread;
// A program may return from main with the link up: nothing that the thread can
// still reach may then be destroyed at exit.
static_assert(std::is_trivially_destructible_v<std::mutex>);

// Whether this caller thread holds one of the pauses counted in
// stopTransmissionFlag: a resume ends only the caller's own pause.
thread_local bool holdsPause = false;

bool stopping() { return stopRequested.load(std::memory_order_relaxed); }
bool paused() { return stopTransmissionFlag.load() != 0; }

void advanceGroup() {
  const int32_t groups = static_cast<int32_t>((robotsInUse() + kRobotsPerGroup - 1) / kRobotsPerGroup);
  int32_t next = currPacketId.load(std::memory_order_relaxed) + 1;
  if (next >= groups) next = 0;
  currPacketId.store(next, std::memory_order_relaxed);
}

// Every window starts from zero for every entry, in use or not.
void startWindow() {
  for (auto &errors : numOfErrors) errors.store(0.0, std::memory_order_relaxed);
  numOfPackets.store(0.0, std::memory_order_relaxed);
}

void closeStatisticsWindow() {
  const double packets = numOfPackets.load(std::memory_order_relaxed);
  const uint32_t inUse = robotsInUse();
  for (uint32_t i = 0; i < kMaxRobots; ++i) {
    if (i < inUse) {
      errorPercentage[i].store(numOfErrors[i].load(std::memory_order_relaxed) / packets * 100.0,
                               std::memory_order_relaxed);
    } else {
      markNotInUse(static_cast<int>(i));
    }
  }
  startWindow();
}

void countPacket() {
  numOfPackets.store(numOfPackets.load(std::memory_order_relaxed) + 1.0,
                     std::memory_order_relaxed);
}

void *CommThread(void *) {
  uint64_t now = monotonicMicros();
  uint64_t pacingPoint = now;
  uint64_t windowStart = now;
  startWindow();
  while (!stopping()) {
    // Raised before the pause is tested, lowered by the exchange once its
    // packet is built: with both sequentially consistent, a caller taking a
    // pause either is seen here or sees the build under way and waits for it.
    packetBuilding.store(true);
    if (paused()) {
      packetBuilding.store(false);
      // The pause and the pacing wait spin on purpose: the next exchange must
      // start the moment it is allowed to.
      while (paused() && !stopping()) {
      }
      continue;
    }
    transferData();
    // Counted at once: its lost replies are counted already, and a stop in
    // the pacing wait below must not leave the window with more lost replies
    // than exchanges.
    countPacket();
    advanceGroup();
    do {
      if (stopping()) return nullptr;
      now = monotonicMicros();
    } while (now - pacingPoint <= kPacingUs);
    pacingPoint = monotonicMicros();
    if (now - windowStart > kStatisticsWindowUs) {
      windowStart = monotonicMicros();
      closeStatisticsWindow();
    }
  }
  return nullptr;
}

void takeLinkDown() {
  if (!linkUp.load()) return;
  if (threadRunning.load()) {
    stopRequested.store(true);
    pthread_join(commThread, nullptr);
    threadRunning.store(false);
  }
  closeCommunication();
  baseStationHeld.store(false);
  linkUp.store(false);
}

}  // namespace

void bringLinkUp(const int *robotAddr, int numRobots, bool storeAddresses) {
  std::lock_guard lock(linkMutex);
  takeLinkDown();  // never two threads exchanging at once
  if (!storeAddresses) {
    // Written before the thread starts, so its first exchanges serve group 0.
    currNumRobots.store(kRobotsPerGroup, std::memory_order_release);
  }
  openCommunication();
  TX_buffer[0] = kLeadByte;
  linkUp.store(true);
  baseStationHeld.store(usb_is_open());
  // Without a base station every transfer could only fail: no thread then.
  if (usb_is_open()) {
    stopRequested.store(false);
    if (pthread_create(&commThread, nullptr, CommThread, nullptr) != 0) {
      std::fprintf(stderr, "Error creating thread\n");
    } else {
      threadRunning.store(true);
    }
  }
  if (storeAddresses) setRobotAddresses(robotAddr, numRobots);
}

extern "C" {

void startCommunication(const int *robotAddr, int numRobots) {
  bringLinkUp(robotAddr, numRobots, true);
}

void stopCommunication() {
  std::lock_guard lock(linkMutex);
  takeLinkDown();
}

void stopTransferData() {
  if (!holdsPause) {
    holdsPause = true;
    stopTransmissionFlag.fetch_add(1);  // one more caller holds a pause
  }
  // An exchange may be building its packet from the table right now: once it
  // is built, the caller's writes reach only packets built after the pause.
  while (packetBuilding.load()) {
  }
}

void resumeTransferData() {
  if (!holdsPause) return;
  holdsPause = false;
  stopTransmissionFlag.fetch_sub(1);  // this caller's own pause, and only it
}

double getRFQuality(int robotAddr) {
  const int id = getIdFromAddress(robotAddr);
  if (id < 0) return -1.0;
  // No reply can arrive without a base station.
  if (linkUp.load() && !baseStationHeld.load()) return 0.0;
  return kFullQuality - errorPercentage[id].load(std::memory_order_relaxed);
}

}  // extern "C"
