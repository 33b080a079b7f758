// quibobag: records the quibolink DDS bus to MCAP, describes, plays back and
// exports recordings. record and play end cleanly on SIGINT and SIGTERM.
#include <csignal>
#include <cstdio>

#include "csv-export.h"
#include "info.h"
#include "options.h"
#include "play.h"
#include "record.h"

namespace {

std::atomic<bool> stopRequested{false};
// A signal handler may touch an atomic only if it is lock-free: a lock held by the interrupted
// thread would never be released.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void requestStop(int) { stopRequested.store(true); }

}  // namespace

int main(int argc, char **argv) {
  bag::Options options;
  std::string error;
  if (!bag::parseCommandLine(argc, argv, options, error)) {
    std::fprintf(stderr, "quibobag: %s\n%s", error.c_str(), bag::usageText().c_str());
    return bag::kExitUsage;
  }
  if (options.help) {
    std::fputs(bag::usageText().c_str(), stdout);
    return bag::kExitOk;
  }
  // The empty initializer leaves sa_flags at 0, so without SA_RESTART a signal can end a blocking
  // call with EINTR and let the caller look at stopRequested. The handlers go in before the
  // command starts, so that an early signal also sets the flag.
  struct sigaction action {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  switch (options.command) {
    case bag::Command::kRecord:
      return bag::record(options, stopRequested);
    case bag::Command::kPlay:
      return bag::play(options, stopRequested);
    case bag::Command::kInfo:
      return bag::info(options);
    case bag::Command::kExport:
      return bag::exportCsv(options);
    case bag::Command::kNone:
      break;
  }
  // Reached when the command line parsed but named no command.
  return bag::kExitUsage;
}
