// The address list, its index and the interface's four address functions.
// Lookups take no lock: an entry of the index is only a hint, used when the
// table entry it names still holds the address, so that a lookup racing an
// address change gives the old answer or the new one, never another robot.
// Writers of the addresses and of the number in use serialise on a mutex
// (configuration, not the hot path).
#include "address-index.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "after-fork.h"
#include "delivery-state.h"
#include "link-events.h"
#include "quibolink.h"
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
    if (addressOf(robotIdentity[j].load(std::memory_order_relaxed)) == address)
      lowest = static_cast<uint8_t>(j + 1);
  }
  entryOf[address].store(lowest, std::memory_order_relaxed);
}

// The first entry in use with the address, the slow way: for addresses
// beyond 16 bits, and when a hint no longer holds.
FoundRobot scan(int32_t address) {
  // The count is read afresh before each comparison, as it may change meanwhile.
  for (uint32_t i = 0; i < robotsInUse(); ++i) {
    const uint64_t identity = robotIdentity[i].load(std::memory_order_acquire);
    if (addressOf(identity) == address) return {static_cast<int>(i), identity};
  }
  return {-1, 0};
}

// With writers held: entry i goes on as another robot (the address given).
// Its command words carry the new generation before the identity does, so
// that a caller that reads the new identity finds them carrying it, and one
// that read the old one can no longer write (updateForRobot). Adding one to
// the generation's half of each word leaves its command bytes as they are,
// and cannot undo a caller's or the exchange's compare-and-swap: those fail
// and read again.
void renew(int i, int32_t address) {
  constexpr uint64_t kOneGeneration = uint64_t{1} << 32;
  for (std::atomic<uint64_t> *word : {&driveWord[i], &lightsWord[i], &txControl[i]}) {
    word->fetch_add(kOneGeneration, std::memory_order_relaxed);
  }
  const uint32_t next = generationOf(robotIdentity[i].load(std::memory_order_relaxed)) + 1;
  // Release: a reader that sees the new identity sees the words re-tagged,
  // and the reset before this, too.
  robotIdentity[i].store(identityOf(address, next), std::memory_order_release);
}

// Entries first..first+n-1 get the addresses, each that changes between two
// resets of its delivery state. Returns the identity of entry `first` as the
// change left it (read before any other writer can change it again).
uint64_t storeRange(int first, const int *addresses, int n) {
  std::lock_guard lock(writers);
  int32_t old[kMaxRobots];
  bool changes[kMaxRobots];
  for (int j = 0; j < n; ++j) {
    old[j] = addressOf(robotIdentity[first + j].load(std::memory_order_relaxed));
    changes[j] = old[j] != addresses[j];
    if (changes[j]) resetDelivery(first + j);
  }
  for (int j = 0; j < n; ++j) {
    if (changes[j]) renew(first + j, addresses[j]);
  }
  bool any = false;
  for (int j = 0; j < n; ++j) {
    if (!changes[j]) continue;
    reindex(old[j]);
    reindex(addresses[j]);
    resetDelivery(first + j);
    any = true;
  }
  if (any) tellListChange();
  return robotIdentity[first].load(std::memory_order_relaxed);
}

}  // namespace

uint64_t storeAddress(int i, int32_t address) { return storeRange(i, &address, 1); }

void storeAddresses(const int *addresses, int n) { storeRange(0, addresses, n); }

void setRobotsInUse(int n) {
  std::lock_guard lock(writers);
  const uint32_t count = static_cast<uint32_t>(n);
  const uint32_t old = robotsInUse();  // stays so: count writers hold writers too
  // A robot that leaves is a change of its entry: no write or wait that
  // found it counts any more, also once the entry is back in use.
  for (uint32_t i = count; i < old; ++i) {
    const int entry = static_cast<int>(i);
    resetDelivery(entry);
    renew(entry, addressOf(robotIdentity[entry].load(std::memory_order_relaxed)));
  }
  // Release: pairs with the acquire of robotsInUse(), so that the identities
  // below the count, and the resets before it, are seen before it.
  currNumRobots.store(count, std::memory_order_release);
  for (uint32_t i = count; i < old; ++i) resetDelivery(static_cast<int>(i));
  if (count != old) tellListChange();
}

void addressWritersAfterFork() {
  unlockAfterFork(writers);
  // A change that another thread of the parent had under way may have
  // re-tagged the words without publishing the identity: the entry is who
  // its identity says, and its words carry that generation again.
  for (int i = 0; i < kMaxRobots; ++i) {
    const uint32_t generation = generationOf(robotIdentity[i].load(std::memory_order_relaxed));
    for (std::atomic<uint64_t> *word : {&driveWord[i], &lightsWord[i], &txControl[i]}) {
      const uint64_t w = word->load(std::memory_order_relaxed);
      word->store((uint64_t{generation} << 32) | (w & 0xFFFFFFFFu), std::memory_order_relaxed);
    }
  }
}

FoundRobot findRobot(int32_t address) {
  if (!indexed(address)) return scan(address);
  const int hint = entryOf[address].load(std::memory_order_relaxed) - 1;
  // None held it when the index was last written (a write under way may be
  // giving it to an entry right now: the old answer then).
  if (hint < 0) return {-1, 0};
  // Acquire: the entry's command words carry this identity's generation.
  const uint64_t identity = robotIdentity[hint].load(std::memory_order_acquire);
  if (addressOf(identity) != address) return scan(address);
  // The lowest entry with the address: in use, or none with it is.
  if (static_cast<uint32_t>(hint) >= robotsInUse()) return {-1, 0};
  return {hint, identity};
}

extern "C" {

int getIdFromAddress(int robotAddr) { return findRobot(robotAddr).index; }

int getNumRobots() { return static_cast<int>(robotsInUse()); }

void setRobotAddress(int robotIndex, int robotAddr) {
  if (robotIndex < 0 || robotIndex >= kMaxRobots) return;
  storeAddress(robotIndex, robotAddr);
}

void setRobotAddresses(const int *robotAddr, int numRobots) {
  const int n = std::clamp(numRobots, 0, kMaxRobots);
  if (!robotAddr && n > 0) return;  // nothing to store: the list stays as it is
  storeAddresses(robotAddr, n);
  setRobotsInUse(n);
}

}  // extern "C"
