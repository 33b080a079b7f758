// The ring between the communication thread and the recording's writer:
// single producer, single consumer, fixed entries in static storage.
#include "recording-ring.h"

#include "link-stats.h"

std::atomic<uint64_t> recordingPacketsDropped{0};

namespace {

RecordedExchange ring[kRingEntries];
std::atomic<uint64_t> head{0};  // entries committed: the producer's
std::atomic<uint64_t> tail{0};  // entries released: the consumer's

uint32_t entriesInUse() {
  const uint32_t n = recordingRingEntries();
  return n == 0 || n > kRingEntries ? kRingEntries : n;
}

}  // namespace

__attribute__((weak)) uint32_t recordingRingEntries() { return kRingEntries; }

RecordedExchange *claimRecorded(uint32_t packets) {
  const uint64_t h = head.load(std::memory_order_relaxed);
  // Acquire: the consumer is done reading the entry it released.
  if (h - tail.load(std::memory_order_acquire) >= entriesInUse()) {
    countUp(recordingPacketsDropped, packets);  // the producer is its one writer
    return nullptr;
  }
  return &ring[h % entriesInUse()];
}

void commitRecorded() {
  // Release: the consumer that sees the new head sees the entry whole.
  head.store(head.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

const RecordedExchange *peekRecorded() {
  const uint64_t t = tail.load(std::memory_order_relaxed);
  if (t == head.load(std::memory_order_acquire)) return nullptr;
  return &ring[t % entriesInUse()];
}

void releaseRecorded() {
  tail.store(tail.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void discardRecorded() {
  tail.store(head.load(std::memory_order_acquire), std::memory_order_release);
}

uint64_t recordedPushed() { return head.load(std::memory_order_acquire); }
uint64_t recordedReleased() { return tail.load(std::memory_order_acquire); }
