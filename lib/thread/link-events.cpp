// The exchange count that the waits look at, their wake-up, and the
// program's event descriptor.
#include "link-events.h"

#include <atomic>

#include "after-fork.h"
#include "clock.h"
#include "quibolink.h"
#include "wake-word.h"

#if defined(__linux__)
#include <sys/eventfd.h>
#include <unistd.h>
#endif

namespace {

// Exchanges done, as the communication thread last published it (release:
// the exchange's writes to the table come with it). Never reset.
std::atomic<uint64_t> exchangesDone{0};
// Counted up by every stop, so that a wait sees one that came meanwhile.
std::atomic<uint32_t> linkStops{0};
// Bumped after each exchange and by each stop: the waits sleep on it.
WakeWord exchangeWake{};

#if defined(__linux__)
// -1 until a program asks for it; then open for good.
std::atomic<int> eventFd{-1};
#endif

void writeEvent() {
#if defined(__linux__)
  const int fd = eventFd.load(std::memory_order_acquire);
  if (fd < 0) return;  // nobody has asked: one load, no system call
  const uint64_t one = 1;
  // Non-blocking: a counter at its limit (2^64 - 2 unread events) drops this
  // event rather than keep the thread waiting.
  if (write(fd, &one, sizeof one) < 0) {
  }
#endif
}

}  // namespace

void tellExchangeDone(uint64_t count, bool news) {
  exchangesDone.store(count, std::memory_order_release);
  bumpWakeWord(exchangeWake);
  if (news) writeEvent();
}

void tellLinkStateChange() { writeEvent(); }

void tellListChange() { writeEvent(); }

void tellLinkStopped() {
  // The stops run one at a time (the link's lock): a load and a store.
  linkStops.store(linkStops.load() + 1);
  bumpWakeWord(exchangeWake);
  writeEvent();
}

// The parent's descriptor is closed here (the parent keeps it): the parent's
// thread writes to it, and the child's events are its own.
void linkEventsAfterFork() {
  forgetSleepersAfterFork(exchangeWake);
#if defined(__linux__)
  const int inherited = eventFd.exchange(-1);
  if (inherited >= 0) close(inherited);
#endif
}

extern "C" {

int getLinkEventFd(void) {
#if defined(__linux__)
  int fd = eventFd.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  const int made = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (made < 0) return -1;
  // Two first calls at once: the descriptor of the first to store it stands.
  if (!eventFd.compare_exchange_strong(fd, made, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
    close(made);
    return fd;
  }
  return made;
#else
  return -1;
#endif
}

unsigned long long waitForExchange(unsigned long long seen, unsigned int timeoutUs) {
  const uint64_t start = monotonicMicros();
  const uint32_t stopsBefore = linkStops.load();
  for (;;) {
    // Read before the tests: an exchange or a stop after them changes the
    // word, and the sleep below does not begin.
    const uint32_t word = wakeWordSeen(exchangeWake);
    const uint64_t count = exchangesDone.load(std::memory_order_acquire);
    if (count > seen || linkStops.load() != stopsBefore) return count;
    if (monotonicMicros() - start >= timeoutUs) return count;
    sleepUntilBumped(exchangeWake, word, start + timeoutUs);
  }
}

}  // extern "C"
