// The futex behind WakeWord, and a portable stand-in.
#include "wake-word.h"

#include "clock.h"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#else
namespace {
// Without a futex: the longest a sleep goes without looking at the word.
constexpr uint64_t kSliceUs = 1000;
}  // namespace
#endif

void sleepUntilBumped(WakeWord &word, uint32_t seen, uint64_t deadlineUs) {
  // Counted before the kernel compares the word: a bump that finds no
  // sleeper changed the word before this count, and the compare sees it.
  word.sleepers.fetch_add(1);  // this thread, until it returns
#if defined(__linux__)
  // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC, the clock
  // of monotonicMicros(); the kernel compares the word with `seen` first, so
  // a bump made before the call is not missed.
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadlineUs / 1000000);
  deadline.tv_nsec = static_cast<long>(deadlineUs % 1000000) * 1000;
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word.value),
          FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen, &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
#else
  for (uint64_t now = monotonicMicros(); now < deadlineUs && word.value.load() == seen;
       now = monotonicMicros()) {
    sleepUntilMicros(deadlineUs - now < kSliceUs ? deadlineUs : now + kSliceUs);
  }
#endif
  word.sleepers.fetch_sub(1);  // this thread's own count
}

void bumpWakeWord(WakeWord &word) {
  word.value.fetch_add(1);  // any change will do: sleepers compare with what they saw
#if defined(__linux__)
  if (word.sleepers.load() == 0) return;
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word.value), FUTEX_WAKE | FUTEX_PRIVATE_FLAG,
          INT_MAX, nullptr, nullptr, 0);
#endif
}
