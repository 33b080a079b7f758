// quibodash: the fleet at a glance. Joins the DDS bus as one more participant
// and serves a live page of every station's robots; stops cleanly on SIGINT
// and SIGTERM.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "bus-link.h"
#include "dashboard.h"
#include "descriptor-limit.h"
#include "options.h"
#include "web-files.h"
#include "web-server.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kTickMs = 100;  // at most ten updates a second
static_assert(kTickMs == QUIBOBUS_SUMMARY_PERIOD_MS, "a tick for each of a station's summaries");
// The stations write their summaries on the beat of each tenth of a second
// of their wall clocks: the tick follows by this much, so that they are in
// (bus/src/beat.h).
constexpr int kTickPhaseMs = 25;

std::atomic<bool> stopRequested{false};
// A signal handler may use an atomic only if it is lock-free; a lock could be held by the very
// code the signal interrupted.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void requestStop(int) { stopRequested.store(true); }

// The installed page lies at the same place relative to the program in the
// install tree and in the build tree.
std::string defaultWebRoot() {
  std::error_code ec;
  // With an error_code the call reports failure instead of throwing, and the configured path is
  // then used as it stands.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return QUIBODASH_WEB_FROM_BIN;
  return (program.parent_path() / QUIBODASH_WEB_FROM_BIN).lexically_normal().string();
}

std::string machineName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<std::string> machineNames(const std::vector<std::string> &given) {
  std::vector<std::string> names = given;
  if (const std::string name = machineName(); !name.empty()) names.push_back(name);
  return names;
}

bool isLoopback(const std::string &host) { return host.starts_with("127.") || host == "::1"; }

}  // namespace

int main(int argc, char **argv) {
  dash::Options options;
  std::string error;
  if (!dash::parseCommandLine(argc, argv, options, error)) {
    std::fprintf(stderr, "quibodash: %s\n%s", error.c_str(), dash::usageText().c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(dash::usageText().c_str(), stdout);
    return kExitOk;
  }
  dash::WebFiles files;
  const std::string webRoot = options.webRoot.empty() ? defaultWebRoot() : options.webRoot;
  if (!files.load(webRoot, error)) {
    std::fprintf(stderr, "quibodash: %s\n", error.c_str());
    return kExitFailure;
  }
  const std::unique_ptr<dash::BusLink> bus = dash::BusLink::open(options.allowCommands, error);
  if (!bus) {
    std::fprintf(stderr, "quibodash: %s\n", error.c_str());
    return kExitFailure;
  }

  dash::WebServer server;
  dash::DashboardSettings settings;
  settings.commandsAllowed = options.allowCommands;
  settings.version = QUIBODASH_VERSION;
  settings.holder = "quibodash on " + machineName();
  dash::Dashboard dashboard(settings, *bus, server);
  dash::WebSettings web;
  web.host = options.host;
  web.port = options.port;
  web.files = &files;
  web.hostNames = machineNames(options.hostNames);
  // A limit below the need even so: fewer pending requests, the pages' room kept.
  std::string note;
  const size_t limit = dash::raiseDescriptorLimit(dash::descriptorsNeeded(web), note);
  if (limit < dash::descriptorsNeeded(web)) {
    const size_t forPages = dash::kMaxClients + dash::kDescriptorReserve;
    web.maxPending = limit > forPages + 8 ? limit - forPages : 8;
  }
  if (!note.empty()) std::fprintf(stderr, "quibodash: %s\n", note.c_str());
  if (!server.start(web, dashboard, error)) {
    std::fprintf(stderr, "quibodash: %s\n", error.c_str());
    return kExitFailure;
  }

  struct sigaction action {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const bool v6 = options.host.find(':') != std::string::npos;
  std::printf("quibodash: the fleet on http://%s%s%s:%d/ (%s)\n", v6 ? "[" : "",
              options.host.c_str(), v6 ? "]" : "", server.port(),
              options.allowCommands ? "with stop buttons" : "read-only");
  if (!isLoopback(options.host)) {
    std::printf(
        "quibodash: listening beyond this machine: whoever reaches port %d sees the "
        "fleet%s\n",
        server.port(), options.allowCommands ? " and can stop its robots" : "");
  }
  std::fflush(stdout);
  server.run(stopRequested, kTickMs, kTickPhaseMs);
  return kExitOk;
}
