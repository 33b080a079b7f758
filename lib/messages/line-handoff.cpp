// The queue of the communication thread's lines and the line thread that
// hands them over.
#include "line-handoff.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "clock.h"
#include "line-output.h"
#include "wake-word.h"

namespace {

constexpr uint64_t kQueuedLines = kQueuedLinkLines;
constexpr int kLineWords = 64;
constexpr int kLineBytes = kLineWords * 8;  // a longer line is cut here, its end included
// Only bounds one sleep of an idle line thread; a line or the end wakes it.
constexpr uint64_t kIdleSleepUs = 10000000;

// A line in the queue, in atomic words: the communication thread may write
// the oldest line anew while the line thread copies it, and that copy is
// then thrown away (takeQueuedLine), so neither ever reads a torn line.
struct QueuedLine {
  std::atomic<uint64_t> words[kLineWords];
  std::atomic<int> length;
  std::atomic<bool> onStdout;
};
QueuedLine queued[kQueuedLines];
// Lines ever put (the communication thread writes), and the number of the
// oldest line neither taken nor dropped: the line thread moves it on as it
// takes a line, the communication thread as it drops one, each by a
// compare-and-swap from the number it saw, so that no line is both.
std::atomic<uint64_t> linesPut{0};
std::atomic<uint64_t> oldestQueued{0};
// Bumped by each line put and by the end.
WakeWord lineWake{};
// Written by the link's start and stop, read by the communication thread.
std::atomic<bool> lineThreadRuns{false};
std::atomic<bool> lineThreadEnding{false};
pthread_t lineThread;
thread_local bool onLinkThread = false;

struct TakenLine {
  char text[kLineBytes + 2];  // room for the line end when printed
  int length;
  bool onStdout;
};

// Line thread: the oldest queued line, and how many were dropped since the
// last one it took (number `next`).
bool takeQueuedLine(uint64_t &next, TakenLine &line, uint64_t &dropped) {
  for (;;) {
    uint64_t oldest = oldestQueued.load(std::memory_order_acquire);
    // Acquire: the line's words are in place for every number below it.
    if (oldest == linesPut.load(std::memory_order_acquire)) return false;
    const QueuedLine &q = queued[oldest % kQueuedLines];
    uint64_t words[kLineWords];
    for (int w = 0; w < kLineWords; ++w) words[w] = q.words[w].load(std::memory_order_relaxed);
    const int length = q.length.load(std::memory_order_relaxed);
    const bool onStdout = q.onStdout.load(std::memory_order_relaxed);
    // Release: the copy is done before the line counts as taken, and the
    // communication thread writes its place anew only after it sees that.
    // A failed swap: the line was dropped meanwhile (perhaps written anew
    // during the copy), so the copy goes and the next oldest comes.
    if (!oldestQueued.compare_exchange_strong(oldest, oldest + 1, std::memory_order_acq_rel,
                                              std::memory_order_relaxed)) {
      continue;
    }
    std::memcpy(line.text, words, kLineBytes);
    line.length = std::clamp(length, 0, kLineBytes - 1);
    line.text[line.length] = '\0';
    line.onStdout = onStdout;
    dropped = oldest - next;
    next = oldest + 1;
    return true;
  }
}

void tellDropped(uint64_t dropped) {
  char line[64];
  const int n = std::snprintf(line, sizeof line - 2, "%llu lines dropped",
                              static_cast<unsigned long long>(dropped));
  handOverLine(false, line, n);
}

void *runLineThread(void *) {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), "quibolink-lines");
#endif
  uint64_t next = oldestQueued.load(std::memory_order_acquire);
  TakenLine line;
  for (;;) {
    // Both read before the takes: a line or the end that comes after them
    // changes the word, and the sleep below does not begin.
    const uint32_t seen = wakeWordSeen(lineWake);
    const bool ending = lineThreadEnding.load();
    uint64_t dropped = 0;
    while (takeQueuedLine(next, line, dropped)) {
      if (dropped > 0) tellDropped(dropped);
      handOverLine(line.onStdout, line.text, line.length);
    }
    if (ending) return nullptr;  // the communication thread had ended: nothing more comes
    sleepUntilBumped(lineWake, seen, monotonicMicros() + kIdleSleepUs);
  }
}

}  // namespace

void startLineThread() {
  lineThreadEnding.store(false);
  if (pthread_create(&lineThread, nullptr, runLineThread, nullptr) == 0) {
    lineThreadRuns.store(true);
  }
}

void endLineThread() {
  if (!lineThreadRuns.load()) return;
  lineThreadEnding.store(true);
  bumpWakeWord(lineWake);
  pthread_join(lineThread, nullptr);
  lineThreadRuns.store(false);
}

void markLinkThread() { onLinkThread = true; }

bool queueLinkLine(bool onStdout, const char *line, int length) {
  if (!onLinkThread || !lineThreadRuns.load()) return false;
  const uint64_t put = linesPut.load(std::memory_order_relaxed);  // this thread's own count
  // Full: the oldest line goes. A compare-and-swap, as the line thread may
  // be taking that very line; then the swap fails, and its take made room.
  uint64_t oldest = oldestQueued.load(std::memory_order_acquire);
  while (put - oldest >= kQueuedLines) {
    if (oldestQueued.compare_exchange_weak(oldest, oldest + 1, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
      break;
    }
  }
  const int n = std::clamp(length, 0, kLineBytes - 1);
  uint64_t words[kLineWords] = {};
  std::memcpy(words, line, static_cast<size_t>(n));
  QueuedLine &q = queued[put % kQueuedLines];
  for (int w = 0; w <= n / 8; ++w) q.words[w].store(words[w], std::memory_order_relaxed);
  q.length.store(n, std::memory_order_relaxed);
  q.onStdout.store(onStdout, std::memory_order_relaxed);
  linesPut.store(put + 1, std::memory_order_release);  // the line is in place
  bumpWakeWord(lineWake);
  return true;
}

void lineHandoffAfterFork() {
  lineThreadRuns.store(false);
  lineThreadEnding.store(false);
  oldestQueued.store(linesPut.load());
  forgetSleepersAfterFork(lineWake);
}
