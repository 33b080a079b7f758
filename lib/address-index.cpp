// The address list and its index. Lookups take no lock: an entry of the index
// is only a hint, used when the table entry it names still holds the address,
// so that a lookup racing an address change gives the old answer or the new
// one, never another robot. Writers of the addresses and of the number in use
// serialise on a mutex (configuration, not the hot path).
#include "address-index.h"

#include <atomic>
#include <mutex>

#include "after-fork.h"
#include "robot-table.h"

namespace {

constexpr int32_t kIndexedAddresses = 1 << 16;  // addresses travel as 16 bits
// Lowest table entry + 1 holding the address, 0 for none.
std::atomic<uint8_t> entryOf[kIndexedAddresses];
static_assert(kMaxRobots < 255);
std::mutex writers;

bool indexed(int32_t address) { return address >= 0 && address < kIndexedAddresses; }

// With writers held: the index entry of one address made true again.
void reindex(int32_t address) {
  if (!indexed(address)) return;
  uint8_t lowest = 0;
  for (int j = kMaxRobots - 1; j >= 0; --j) {
    if (robotAddress[j].load(std::memory_order_relaxed) == address)
      lowest = static_cast<uint8_t>(j + 1);
  }
  entryOf[address].store(lowest, std::memory_order_relaxed);
}

// The first entry in use with the address, the slow way: for addresses
// beyond 16 bits, and when a hint no longer holds.
int scan(int32_t address) {
  // The count is read afresh before each comparison, as it may change meanwhile.
  for (uint32_t i = 0; i < robotsInUse(); ++i) {
    if (robotAddress[i].load(std::memory_order_relaxed) == address) return static_cast<int>(i);
  }
  return -1;
}

// Entries first..first+n-1 get the addresses, each that changes between two
// resets of its delivery state.
void storeRange(int first, const int *addresses, int n) {
  std::lock_guard lock(writers);
  int32_t old[kMaxRobots];
  bool changes[kMaxRobots];
  for (int j = 0; j < n; ++j) {
    old[j] = robotAddress[first + j].load(std::memory_order_relaxed);
    changes[j] = old[j] != addresses[j];
    if (changes[j]) resetDelivery(first + j);
  }
  // Release: a reader that sees the new address sees the reset before it.
  for (int j = 0; j < n; ++j) {
    if (changes[j]) robotAddress[first + j].store(addresses[j], std::memory_order_release);
  }
  for (int j = 0; j < n; ++j) {
    if (!changes[j]) continue;
    reindex(old[j]);
    reindex(addresses[j]);
    resetDelivery(first + j);
  }
}

}  // namespace

void storeAddress(int i, int32_t address) { storeRange(i, &address, 1); }

void storeAddresses(const int *addresses, int n) { storeRange(0, addresses, n); }

void setRobotsInUse(int n) {
  std::lock_guard lock(writers);
  const uint32_t count = static_cast<uint32_t>(n);
  const uint32_t old = robotsInUse();  // stays so: count writers hold writers too
  for (uint32_t i = count; i < old; ++i) resetDelivery(static_cast<int>(i));
  // Release: pairs with the acquire of robotsInUse(), so that the addresses
  // below the count, and the resets before it, are seen before it.
  currNumRobots.store(count, std::memory_order_release);
  for (uint32_t i = count; i < old; ++i) resetDelivery(static_cast<int>(i));
}

void addressWritersAfterFork() { unlockAfterFork(writers); }

int findRobot(int32_t address) {
  if (!indexed(address)) return scan(address);
  const int hint = entryOf[address].load(std::memory_order_relaxed) - 1;
  // None held it when the index was last written (a write under way may be
  // giving it to an entry right now: the old answer then).
  if (hint < 0) return -1;
  if (robotAddress[hint].load(std::memory_order_relaxed) != address) return scan(address);
  // The lowest entry with the address: in use, or none with it is.
  return static_cast<uint32_t>(hint) < robotsInUse() ? hint : -1;
}
