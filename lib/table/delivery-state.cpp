// The delivery state of each robot entry and the moves that both threads
// make on it.
#include "delivery-state.h"

#include "clock.h"
#include "robot-table.h"

std::atomic<uint32_t> lastMessageSentFlag[kMaxRobots];
WakeWord deliveryChanges;
std::atomic<uint64_t> deliveryLatencyUs[kMaxRobots];
std::atomic<uint64_t> deliveryResetUs[kMaxRobots];

namespace {

constexpr uint32_t kDeliveryStateMask = 0xFF;
constexpr uint32_t kOneReset = 0x100;

}  // namespace

uint8_t deliveryState(int i) {
  return static_cast<uint8_t>(lastMessageSentFlag[i].load() & kDeliveryStateMask);
}

void resetDelivery(int i) {
  deliveryResetUs[i].store(monotonicMicros(), std::memory_order_relaxed);
  // A new reset count with state 0: the exchange's swap from any older word fails.
  uint32_t old = lastMessageSentFlag[i].load();
  while (
      !lastMessageSentFlag[i].compare_exchange_weak(old, (old & ~kDeliveryStateMask) + kOneReset)) {
  }
  // A wait for the robot that was here ends now, not at its time-out.
  bumpWakeWord(deliveryChanges);
}

int deliveryOf(int i, uint64_t identity) {
  const uint32_t word = lastMessageSentFlag[i].load();
  // Acquire: an identity or count seen here was stored after the reset that
  // its change began with, so the second load of the word below sees that
  // reset if this load did not.
  if (robotIdentity[i].load(std::memory_order_acquire) != identity ||
      static_cast<uint32_t>(i) >= robotsInUse()) {
    return -1;
  }
  if ((word & kDeliveryStateMask) != kDeliveryDelivered) return 0;
  return lastMessageSentFlag[i].load() == word ? 1 : 0;
}

bool advanceDeliveryAtSend(int i, uint32_t seenAtBuild) {
  const uint32_t state = seenAtBuild & kDeliveryStateMask;
  if (state != kDeliveryReset && state != kDeliverySentOnce) return false;
  // A failed swap means the caller reset the state after the build: keep the reset.
  return lastMessageSentFlag[i].compare_exchange_strong(seenAtBuild, seenAtBuild + 1);
}

bool advanceDeliveryAtReport(int i, uint64_t atUs) {
  uint32_t word = lastMessageSentFlag[i].load();
  if ((word & kDeliveryStateMask) != kDeliverySentTwice) return false;
  // The latency is in place before a caller can see the delivery; a reset
  // made meanwhile fails the swap and gets the old latency back.
  const uint64_t before = deliveryLatencyUs[i].load(std::memory_order_relaxed);
  // A reset stamped after the exchange began is one whose swap comes after
  // this one: 0 rather than a wrapped difference meanwhile.
  const uint64_t resetUs = deliveryResetUs[i].load(std::memory_order_relaxed);
  deliveryLatencyUs[i].store(atUs > resetUs ? atUs - resetUs : 0, std::memory_order_relaxed);
  if (lastMessageSentFlag[i].compare_exchange_strong(word, word + 1)) return true;
  deliveryLatencyUs[i].store(before, std::memory_order_relaxed);
  return false;
}
