// quibobridge: one base station's robots on the DDS bus. Stops cleanly on
// SIGINT and SIGTERM.
#include <csignal>
#include <cstdio>

#include "bridge.h"
#include "options.h"

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void requestStop(int) { stopRequested.store(true); }

}  // namespace

int main(int argc, char **argv) {
  bridge::Options options;
  std::string error;
  if (!bridge::parseCommandLine(argc, argv, options, error)) {
    std::fprintf(stderr, "quibobridge: %s\n%s", error.c_str(), bridge::usageText().c_str());
    return bridge::kExitUsage;
  }
  if (options.help) {
    std::fputs(bridge::usageText().c_str(), stdout);
    return bridge::kExitOk;
  }
  struct sigaction action {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return bridge::runBridge(options, stopRequested);
}
