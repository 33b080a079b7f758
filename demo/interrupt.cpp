// The signal handlers and the notes they leave. Storing into lock-free
// atomics and installing a handler are all a handler does: both are safe in
// a signal handler (on Windows the handlers run on a thread of their own).
#include "interrupt.h"

#include <atomic>
#include <csignal>

#if defined(QUIBODEMO_WINDOWS_CONSOLE)
#include <chrono>
#include <thread>

#include "windows-io.h"
#endif

namespace quibodemo {
namespace {

std::atomic<int> caught{0};
std::atomic<bool> suspendWanted{false};
std::atomic<bool> done{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Only the first signal is kept (compare-and-swap from 0: a repeat that
// races with it never overwrites it), and the handler stays in place: a
// repeat of the signal while the robots stop is not its default action,
// which would end the process before the stop.
void noteSignal(int signal) {
  int none = 0;
  caught.compare_exchange_strong(none, signal, std::memory_order_relaxed);
  // The Windows C runtime puts the default action back before each call.
  std::signal(signal, noteSignal);
}

#if defined(QUIBODEMO_WINDOWS_CONSOLE)

// The console's events come on a thread of the system's. After a close,
// logoff or shutdown the system ends the process once the handler returns
// (or a few seconds after the event): so the handler returns only when the
// demo has stopped the robots, or just before the system would end it.
constexpr auto kConsoleEndWait = std::chrono::milliseconds(4000);
constexpr auto kConsoleEndPoll = std::chrono::milliseconds(5);

bool onConsoleEvent(int event) {
  switch (event) {
    case consoleBreakEvent:
      noteSignal(kBreakSignal);
      return true;
    case consoleCloseEvent:
    case consoleLogoffEvent:
    case consoleShutdownEvent: {
      noteSignal(kHangUpSignal);
      const auto deadline = std::chrono::steady_clock::now() + kConsoleEndWait;
      while (!done.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kConsoleEndPoll);
      }
      return true;
    }
    default:
      return false;  // Ctrl-C: the C runtime's SIGINT
  }
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM};

#else

void noteSuspend(int) { suspendWanted.store(true, std::memory_order_relaxed); }

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

#endif

}  // namespace

void catchInterrupts() {
  for (int signal : kEndingSignals) std::signal(signal, noteSignal);
#if defined(QUIBODEMO_WINDOWS_CONSOLE)
  consoleCatchControlEvents(onConsoleEvent);
#else
  // Before curses starts, which would otherwise put a handler of its own here.
  std::signal(SIGTSTP, noteSuspend);
#endif
}

int interruptSignal() { return caught.load(std::memory_order_relaxed); }

void noteTerminalGone() {
  // As in noteSignal: a signal noted first is kept.
  int none = 0;
  caught.compare_exchange_strong(none, kHangUpSignal, std::memory_order_relaxed);
}

bool suspendAsked() { return suspendWanted.load(std::memory_order_relaxed); }

void suspendNow() {
#if !defined(QUIBODEMO_WINDOWS_CONSOLE)
  // The default action first, then the note cleared: a Ctrl-Z between the
  // two suspends at once rather than being lost.
  std::signal(SIGTSTP, SIG_DFL);
  suspendWanted.store(false, std::memory_order_relaxed);
  std::raise(SIGTSTP);
  std::signal(SIGTSTP, noteSuspend);
#endif
}

void interruptsDone() {
  done.store(true);
  for (int signal : kEndingSignals) std::signal(signal, SIG_DFL);
#if !defined(QUIBODEMO_WINDOWS_CONSOLE)
  std::signal(SIGTSTP, SIG_DFL);
#endif
}

}  // namespace quibodemo
