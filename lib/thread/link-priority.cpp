// setLinkPriority() and how the communication thread follows it: SCHED_FIFO
// where the process may have it, its own scheduling left as it is where not
// (told once), never a failed start.
#include "link-priority.h"

#include <atomic>

#include "messages.h"
#include "quibolink.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace {

constexpr int kHighestPriority = 99;

// Written by setLinkPriority() from any thread, read by the communication
// thread on each turn.
std::atomic<int> wantedPriority{0};
// Written by the communication thread (and by its end), read by any thread.
std::atomic<int> priorityInForce{0};

// Communication thread only (one at a time: the next starts after the last
// was joined).
int wishApplied = 0;
bool changedByWish = false;
// The priorities whose refusal was told: each once, not at every start.
bool refusalTold[kHighestPriority + 1] = {};
#if defined(__linux__)
int inheritedPolicy = SCHED_OTHER;
sched_param inheritedParam{};
#endif

void readInForce() {
#if defined(__linux__)
  int policy = SCHED_OTHER;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return;
  const bool realTime = policy == SCHED_FIFO || policy == SCHED_RR;
  priorityInForce.store(realTime ? param.sched_priority : 0, std::memory_order_relaxed);
#endif
}

// True when the thread now runs at `priority` under SCHED_FIFO.
bool takeRealTime(int priority) {
#if defined(__linux__)
  sched_param param{};
  param.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
#else
  (void)priority;
  return false;
#endif
}

void restoreInherited() {
#if defined(__linux__)
  pthread_setschedparam(pthread_self(), inheritedPolicy, &inheritedParam);
#endif
}

void applyWish(int wish) {
  wishApplied = wish;
  if (wish == 0) {
    // 0 asks for nothing: a thread that got its priority from outside (a
    // program started under chrt) keeps it.
    if (changedByWish) restoreInherited();
    changedByWish = false;
  } else if (takeRealTime(wish)) {
    changedByWish = true;
  } else if (!refusalTold[wish]) {
    report(Message::PriorityRefused, wish);
    refusalTold[wish] = true;
  }
  readInForce();
}

}  // namespace

int linkPriorityInForce() { return priorityInForce.load(std::memory_order_relaxed); }

void startLinkPriority() {
#if defined(__linux__)
  pthread_getschedparam(pthread_self(), &inheritedPolicy, &inheritedParam);
#endif
  changedByWish = false;
  applyWish(wantedPriority.load(std::memory_order_relaxed));
}

void followLinkPriority() {
  const int wish = wantedPriority.load(std::memory_order_relaxed);
  if (wish != wishApplied) applyWish(wish);
}

void rereadLinkPriority() { readInForce(); }

void endLinkPriority() { priorityInForce.store(0, std::memory_order_relaxed); }

extern "C" void setLinkPriority(int priority) {
  if (priority >= 0 && priority <= kHighestPriority) {
    wantedPriority.store(priority, std::memory_order_relaxed);
  }
}
