// The address index. Lookups take no lock: an entry of the index is only a
// hint, used when the table entry it names still holds the address, so that
// a lookup racing an address change gives the old answer or the new one,
// never another robot. Writers serialise on a mutex (address writes are
// configuration, not the hot path).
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

}  // namespace

void storeAddress(int i, int32_t address) {
  std::lock_guard lock(writers);
  const int32_t old = robotAddress[i].exchange(address, std::memory_order_relaxed);
  reindex(old);
  reindex(address);
}

void storeAddresses(const int *addresses, int n) {
  std::lock_guard lock(writers);
  int32_t old[kMaxRobots];
  for (int i = 0; i < n; ++i)
    old[i] = robotAddress[i].exchange(addresses[i], std::memory_order_relaxed);
  for (int i = 0; i < n; ++i) {
    reindex(old[i]);
    reindex(addresses[i]);
  }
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
