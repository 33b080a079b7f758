// The communication thread: back-to-back exchanges paced at more than 4 ms,
// group after group, with 5 s windows of link statistics; and the link's start,
// stop and pause.
#include <pthread.h>

#include <cstdio>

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

// Life cycle, written by the caller's thread only (start and stop), except
// stopRequested, which the thread polls wherever it may wait.
std::atomic<bool> linkUp;
std::atomic<bool> threadRunning;
std::atomic<bool> stopRequested;
pthread_t commThread;

bool stopping() { return stopRequested.load(std::memory_order_relaxed); }

void advanceGroup() {
  const int32_t groups = static_cast<int32_t>((robotsInUse() + kRobotsPerGroup - 1) / kRobotsPerGroup);
  int32_t next = currPacketId.load(std::memory_order_relaxed) + 1;
  if (next >= groups) next = 0;
  currPacketId.store(next, std::memory_order_relaxed);
}

void closeStatisticsWindow() {
  const double packets = numOfPackets.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < robotsInUse(); ++i) {
    errorPercentage[i].store(numOfErrors[i].load(std::memory_order_relaxed) / packets * 100.0,
                             std::memory_order_relaxed);
    numOfErrors[i].store(0.0, std::memory_order_relaxed);
  }
  numOfPackets.store(0.0, std::memory_order_relaxed);
}

void *CommThread(void *) {
  uint64_t now = monotonicMicros();
  uint64_t pacingPoint = now;
  uint64_t windowStart = now;
  while (!stopping()) {
    // The pause and the pacing wait spin on purpose: the next exchange must
    // start the moment it is allowed to.
    if (stopTransmissionFlag.load(std::memory_order_relaxed) == 1) continue;
    transferData();
    advanceGroup();
    do {
      if (stopping()) return nullptr;
      now = monotonicMicros();
    } while (now - pacingPoint <= kPacingUs);
    pacingPoint = monotonicMicros();
    numOfPackets.store(numOfPackets.load(std::memory_order_relaxed) + 1.0,
                       std::memory_order_relaxed);
    if (now - windowStart > kStatisticsWindowUs) {
      windowStart = monotonicMicros();
      closeStatisticsWindow();
    }
  }
  return nullptr;
}

}  // namespace

void bringLinkUp() {
  if (linkUp.load()) stopCommunication();  // never two threads exchanging at once
  openCommunication();
  TX_buffer[0] = kLeadByte;
  linkUp.store(true);
  // Without a base station every transfer could only fail: no thread then.
  if (!usb_is_open()) return;
  stopRequested.store(false);
  if (pthread_create(&commThread, nullptr, CommThread, nullptr) != 0) {
    std::fprintf(stderr, "Error creating thread\n");
    return;
  }
  threadRunning.store(true);
}

extern "C" {

void startCommunication(const int *robotAddr, int numRobots) {
  bringLinkUp();
  setRobotAddresses(robotAddr, numRobots);
}

void stopCommunication() {
  if (!linkUp.load()) return;
  if (threadRunning.load()) {
    stopRequested.store(true);
    pthread_join(commThread, nullptr);
    threadRunning.store(false);
  }
  closeCommunication();
  linkUp.store(false);
}

void stopTransferData() { stopTransmissionFlag.store(1); }

void resumeTransferData() { stopTransmissionFlag.store(0); }

double getRFQuality(int robotAddr) {
  const int id = getIdFromAddress(robotAddr);
  if (id < 0) return -1.0;
  return kFullQuality - errorPercentage[id].load(std::memory_order_relaxed);
}

}  // extern "C"
