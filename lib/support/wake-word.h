// Sleeping until a deadline on the monotonic clock or until another thread
// bumps a word, whichever comes first: a futex on Linux, short sleeps
// elsewhere. One sleep to an absolute time, so that a late wake-up does not
// push the deadline back, and a bump ends it at once. A bump with nobody
// asleep costs one atomic add and one load, no system call.
#pragma once

#include <atomic>
#include <cstdint>

struct WakeWord {
  std::atomic<uint32_t> value;     // changed by every bump
  std::atomic<uint32_t> sleepers;  // threads in sleepUntilBumped() on it
};
static_assert(std::atomic<uint32_t>::is_always_lock_free &&
              sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

// The word's value, to be read before testing what a bump announces.
inline uint32_t wakeWordSeen(const WakeWord &word) { return word.value.load(); }

// Returns once the monotonic clock reads deadlineUs, or soon after the word
// no longer holds `seen`. May return early for no reason: callers test again.
void sleepUntilBumped(WakeWord &word, uint32_t seen, uint64_t deadlineUs);

// After a change that sleepers on the word wait for: wakes them all.
void bumpWakeWord(WakeWord &word);

// In a child of fork(): the parent's other threads are not there to sleep.
inline void forgetSleepersAfterFork(WakeWord &word) { word.sleepers.store(0); }
