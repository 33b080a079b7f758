// Sleeping until a deadline on the monotonic clock or until another thread
// bumps a word, whichever comes first: a futex on Linux, short sleeps
// elsewhere. One sleep to an absolute time, so that a late wake-up does not
// push the deadline back, and a bump ends it at once.
#pragma once

#include <atomic>
#include <cstdint>

using WakeWord = std::atomic<uint32_t>;
static_assert(WakeWord::is_always_lock_free && sizeof(WakeWord) == sizeof(uint32_t));

// Returns once the monotonic clock reads deadlineUs, or soon after `word`
// stops holding `seen` (read it before testing what the bump announces).
// May return early for no reason: callers test again.
void sleepUntilBumped(const WakeWord &word, uint32_t seen, uint64_t deadlineUs);

// Changes the word and wakes every sleeper on it.
void bumpWakeWord(WakeWord &word);
