// Complete commands and delivery tracking: set a robot's whole command at
// once and wait until a report shows that it has arrived.
#include <algorithm>
#include <mutex>

#include "address-index.h"
#include "after-fork.h"
#include "clock.h"
#include "pacing.h"
#include "pause.h"
#include "quibolink.h"
#include "robot-table.h"
#include "sized-structs.h"

namespace {

void storeCommand(int id, unsigned char red, unsigned char green, unsigned char blue,
                  const unsigned char *flags, signed char left, signed char right,
                  unsigned char small) {
  redLed[id].store(red, std::memory_order_relaxed);
  blueLed[id].store(blue, std::memory_order_relaxed);
  greenLed[id].store(green, std::memory_order_relaxed);
  storeBothFlags(id, flags[0], flags[1]);
  leftSpeed[id].store(left, std::memory_order_relaxed);
  rightSpeed[id].store(right, std::memory_order_relaxed);
  smallLeds[id].store(small, std::memory_order_relaxed);
}

// sendMessageToRobot rewrites entry 0 and then waits for it: one caller at a
// time, so that no caller's wait can be answered by another caller's command.
std::mutex sendMutex;

// More than this after the next exchange was due, none is under way: the
// link is paused, without its base station, or in a transfer that hangs.
constexpr uint64_t kExchangeUnderWayUs = 10000;

// Low-CPU: until when the wait for entry id sleeps (now or earlier: it
// polls). A thread woken by another takes longer to run again than an
// exchange takes to bring the reply, so the wait times its own sleep, as the
// communication thread does: it wakes early, by a spin margin, before an
// exchange that may deliver the robot (one that serves its group once its
// first packet has left) and polls through it. Otherwise it looks again
// after the next exchange, or every pacing interval while none is under way.
uint64_t endOfSleep(int id, uint64_t now) {
  const uint64_t due = nextExchangeDueUs();
  if (now > due + kExchangeUnderWayUs) return now + kPacingUs;
  const uint8_t state = deliveryState(id);
  const bool mayDeliver = (state == kDeliverySentOnce || state == kDeliverySentTwice) &&
                          currPacketId.load(std::memory_order_relaxed) == id / kRobotsPerGroup;
  if (!mayDeliver) return std::max(now, due) + kPacingUs / 2;
  // Twice the thread's margin: the caller's own lateness is not measured,
  // and it may run at a lower priority than the thread.
  const uint64_t margin = 2 * spinMarginUs();
  return due > margin ? due - margin : 0;
}

// The one delivery wait: entry id, reset for robotAddr at `start`, until it
// is delivered (0), the time-out has passed (1), or the entry no longer holds
// the robot among those in use (1 at once: what goes out from it now is
// another robot's, or nothing).
int waitForDelivery(int id, int32_t robotAddr, uint64_t start, unsigned int us) {
  const uint64_t pastTimeOut = start + us + 1;
  for (;;) {
    // Read before the tests: a change after them bumps the word, and the
    // sleep below does not begin.
    const uint32_t seen = wakeWordSeen(deliveryChanges);
    const int delivered = deliveryOf(id, robotAddr);
    if (delivered != 0) return delivered > 0 ? 0 : 1;
    const uint64_t now = monotonicMicros();
    if (now - start > us) return 1;
    // Spinning polls. The low-CPU mode sleeps until the exchange that may
    // deliver draws near (see above), a delivery or a reset of the entry
    // wakes it, or the time-out.
    if (!lowCpuPacing()) continue;
    const uint64_t wakeAt = std::min(endOfSleep(id, now), pastTimeOut);
    if (wakeAt > now) sleepUntilBumped(deliveryChanges, seen, wakeAt);
  }
}

}  // namespace

void deliveryAfterFork() {
  unlockAfterFork(sendMutex);
  forgetSleepersAfterFork(deliveryChanges);
}

extern "C" {

void resetMessageIsSentFlag(int robotAddr) {
  const int id = getIdFromAddress(robotAddr);
  if (id >= 0) resetDelivery(id);
}

signed char messageIsSent(int robotAddr) {
  const int id = getIdFromAddress(robotAddr);
  if (id < 0) return -1;
  const int delivered = deliveryOf(id, robotAddr);
  return static_cast<signed char>(delivered < 0 ? -1 : delivered);
}

void setCompletePacket(int robotAddr, unsigned char red, unsigned char green, unsigned char blue,
                       const unsigned char *flags, signed char left, signed char right,
                       unsigned char small) {
  if (!flags) return;
  const int id = getIdFromAddress(robotAddr);
  if (id >= 0) storeCommand(id, red, green, blue, flags, left, right, small);
}

void setCompletePacketForAll(const int *robotAddr, const unsigned char *red,
                             const unsigned char *green, const unsigned char *blue,
                             const unsigned char *flags, const signed char *left,
                             const signed char *right, const unsigned char *small) {
  if (!robotAddr || !red || !green || !blue || !flags || !left || !right || !small) return;
  for (uint32_t i = 0; i < robotsInUse(); ++i) {
    const int id = static_cast<int>(i);
    storeCommand(id, red[i], green[i], blue[i], &flags[2 * i], left[i], right[i], small[i]);
    storeAddress(id, robotAddr[i]);
  }
}

int getRobotCommand(int robotAddr, QuiboRobotCommand *command) {
  const int id = getIdFromAddress(robotAddr);
  if (id < 0) return -1;
  QuiboRobotCommand full{};
  full.red = redLed[id].load(std::memory_order_relaxed);
  full.green = greenLed[id].load(std::memory_order_relaxed);
  full.blue = blueLed[id].load(std::memory_order_relaxed);
  // Both flags bytes from one word, as one packet would carry them.
  const uint32_t word = txControl[id].load(std::memory_order_relaxed);
  full.flags[0] = flagsOf(word, 0);
  full.flags[1] = flagsOf(word, 1);
  full.leftSpeed = leftSpeed[id].load(std::memory_order_relaxed);
  full.rightSpeed = rightSpeed[id].load(std::memory_order_relaxed);
  full.smallLeds = smallLeds[id].load(std::memory_order_relaxed);
  return fillWholeFields(command, full, &QuiboRobotCommand::red, &QuiboRobotCommand::green,
                         &QuiboRobotCommand::blue, &QuiboRobotCommand::flags,
                         &QuiboRobotCommand::leftSpeed, &QuiboRobotCommand::rightSpeed,
                         &QuiboRobotCommand::smallLeds)
             ? 0
             : -1;
}

int waitForUpdate(int robotAddr, unsigned int us) {
  // Monotonic: a step of the wall clock must neither end the wait at once nor
  // stretch it for hours.
  const uint64_t start = monotonicMicros();
  const int id = getIdFromAddress(robotAddr);
  if (id < 0) return 1;  // not among the robots in use: nothing can reach it
  resetDelivery(id);
  return waitForDelivery(id, robotAddr, start, us);
}

int sendMessageToRobot(int robotAddr, unsigned char red, unsigned char green, unsigned char blue,
                       const unsigned char *flags, signed char left, signed char right,
                       unsigned char small, unsigned int us) {
  if (!flags) return 1;
  std::lock_guard lock(sendMutex);
  // The caller's own pause, if it holds one, stays as it is: the link stays
  // paused and the wait times out. Otherwise a pause of its own, which waits
  // for a packet being built, so that no packet carries part of the old
  // entry 0 and part of the new one.
  const bool ownPause = !callerHoldsPause();
  if (ownPause) stopTransferData();
  setRobotsInUse(1);
  storeAddress(0, robotAddr);
  storeCommand(0, red, green, blue, flags, left, right, small);
  // Reset before the resume: every packet that counts toward the delivery is
  // built from the whole command.
  const uint64_t start = monotonicMicros();
  resetDelivery(0);
  if (ownPause) resumeTransferData();
  return waitForDelivery(0, robotAddr, start, us);
}

}  // extern "C"
