// Complete commands and delivery tracking: set a robot's whole command at
// once and wait until a report shows that it has arrived.
#include <algorithm>
#include <mutex>

#include "address-index.h"
#include "after-fork.h"
#include "clock.h"
#include "delivery-state.h"
#include "pacing.h"
#include "pause.h"
#include "quibolink.h"
#include "robot-table.h"
#include "sized-structs.h"
#include "wake-word.h"

namespace {

// A whole command, as each of its words changes: lights, flags (the
// counters kept), then both wheels in one store.
struct CompleteCommand {
  unsigned char red, green, blue;
  const unsigned char *flags;
  signed char left, right;
  unsigned char small;

  uint64_t lights(uint64_t w) const {
    return withByte(
        withByte(withByte(withByte(w, kRedByte, red), kGreenByte, green), kBlueByte, blue),
        kSmallLedsByte, small);
  }
  uint64_t control(uint64_t w) const { return withBothFlags(w, flags[0], flags[1]); }
  uint64_t drive(uint64_t w) const { return withSpeeds(w, left, right); }
};

// For the robot found (identity): each word only while the entry still holds
// it, so that no part of the command lands on a robot that came in meanwhile.
void storeCommandFor(int id, uint64_t identity, const CompleteCommand &c) {
  updateForRobot(lightsWord, id, identity, [&](uint64_t w) { return c.lights(w); });
  updateForRobot(txControl, id, identity, [&](uint64_t w) { return c.control(w); });
  updateForRobot(driveWord, id, identity, [&](uint64_t w) { return c.drive(w); });
}

// For whoever holds entry id (the list's own forms).
void storeCommandAt(int id, const CompleteCommand &c) {
  updateEntry(lightsWord, id, [&](uint64_t w) { return c.lights(w); });
  updateEntry(txControl, id, [&](uint64_t w) { return c.control(w); });
  updateEntry(driveWord, id, [&](uint64_t w) { return c.drive(w); });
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

// The one delivery wait: entry id, reset for the robot of this identity at
// `start`, until it is delivered (0), the time-out has passed (1), or the
// entry no longer holds the robot among those in use (1 at once: what goes
// out from it now is another robot's, or nothing; so also after a change
// that was undone, as another command may have been set meanwhile).
int waitForDelivery(int id, uint64_t identity, uint64_t start, unsigned int us) {
  const uint64_t pastTimeOut = start + us + 1;
  for (;;) {
    // Read before the tests: a change after them bumps the word, and the
    // sleep below does not begin.
    const uint32_t seen = wakeWordSeen(deliveryChanges);
    const int delivered = deliveryOf(id, identity);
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
  const int id = findRobot(robotAddr).index;
  if (id >= 0) resetDelivery(id);
}

signed char messageIsSent(int robotAddr) {
  const FoundRobot robot = findRobot(robotAddr);
  if (robot.index < 0) return -1;
  const int delivered = deliveryOf(robot.index, robot.identity);
  return static_cast<signed char>(delivered < 0 ? -1 : delivered);
}

void setCompletePacket(int robotAddr, unsigned char red, unsigned char green, unsigned char blue,
                       const unsigned char *flags, signed char left, signed char right,
                       unsigned char small) {
  if (!flags) return;
  const FoundRobot robot = findRobot(robotAddr);
  if (robot.index >= 0) {
    storeCommandFor(robot.index, robot.identity, {red, green, blue, flags, left, right, small});
  }
}

void setCompletePacketForAll(const int *robotAddr, const unsigned char *red,
                             const unsigned char *green, const unsigned char *blue,
                             const unsigned char *flags, const signed char *left,
                             const signed char *right, const unsigned char *small) {
  if (!robotAddr || !red || !green || !blue || !flags || !left || !right || !small) return;
  for (uint32_t i = 0; i < robotsInUse(); ++i) {
    const int id = static_cast<int>(i);
    storeCommandAt(id, {red[i], green[i], blue[i], &flags[2 * i], left[i], right[i], small[i]});
    storeAddress(id, robotAddr[i]);
  }
}

int getRobotCommand(int robotAddr, QuiboRobotCommand *command) {
  const int id = findRobot(robotAddr).index;
  if (id < 0) return -1;
  QuiboRobotCommand full{};
  // Each word in one load, as one packet would carry it.
  const uint64_t lights = lightsWord[id].load(std::memory_order_relaxed);
  const uint64_t control = txControl[id].load(std::memory_order_relaxed);
  const uint64_t drive = driveWord[id].load(std::memory_order_relaxed);
  full.red = byteOf(lights, kRedByte);
  full.green = byteOf(lights, kGreenByte);
  full.blue = byteOf(lights, kBlueByte);
  full.flags[0] = flagsOf(control, 0);
  full.flags[1] = flagsOf(control, 1);
  full.leftSpeed = static_cast<int8_t>(byteOf(drive, kLeftSpeedByte));
  full.rightSpeed = static_cast<int8_t>(byteOf(drive, kRightSpeedByte));
  full.smallLeds = byteOf(lights, kSmallLedsByte);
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
  const FoundRobot robot = findRobot(robotAddr);
  if (robot.index < 0) return 1;  // not among the robots in use: nothing can reach it
  resetDelivery(robot.index);
  return waitForDelivery(robot.index, robot.identity, start, us);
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
  // The robot that held entry 0 before can no longer write into it: what
  // goes out is this command, as stored here. Should entry 0 change again
  // meanwhile, the command stays out of the robot that came, and the wait
  // below ends at once.
  const uint64_t identity = storeAddress(0, robotAddr);
  storeCommandFor(0, identity, {red, green, blue, flags, left, right, small});
  // Reset before the resume: every packet that counts toward the delivery is
  // built from the whole command.
  const uint64_t start = monotonicMicros();
  resetDelivery(0);
  if (ownPause) resumeTransferData();
  return waitForDelivery(0, identity, start, us);
}

}  // extern "C"
