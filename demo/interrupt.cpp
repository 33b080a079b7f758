// The signal handler and the flag it sets. Setting a lock-free atomic and
// restoring the default action are all the handler does: both are safe in a
// signal handler (on Windows it runs on a thread of its own).
#include "interrupt.h"

#include <atomic>
#include <csignal>

namespace quibodemo {
namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

void noteSignal(int signal) {
  caught.store(signal, std::memory_order_relaxed);
  // The next one is not caught: a demo that does not end can still be ended.
  std::signal(signal, SIG_DFL);
}

}  // namespace

void catchInterrupts() {
  std::signal(SIGINT, noteSignal);
  std::signal(SIGTERM, noteSignal);
}

int interruptSignal() { return caught.load(std::memory_order_relaxed); }

}  // namespace quibodemo
