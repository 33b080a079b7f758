// The program around runBridge(), shared by quibobridge and the benchmark's
// bridge.
#include "bridge-main.h"

#include <csignal>
#include <cstdio>

#include "bridge.h"
#include "options.h"

namespace bridge {

namespace {

// Turns the command line into an exit status: wrong usage and a help request return before the
// signal handlers are installed; after that the handler's one flag, passed by reference to
// runBridge(), carries the stop request.
std::atomic<bool> stopRequested{false};
// A handler must not wait for a lock that the interrupted thread may hold.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void requestStop(int) { stopRequested.store(true); }

}  // namespace

int bridgeMain(int argc, char **argv) {
  Options options;
  std::string error;
  if (!parseCommandLine(argc, argv, options, error)) {
    std::fprintf(stderr, "quibobridge: %s\n%s", error.c_str(), usageText().c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return kExitOk;
  }
  struct sigaction action {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return runBridge(options, stopRequested);
}

}  // namespace bridge
