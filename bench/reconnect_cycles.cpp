// Unplugs and plugs the emulated base station in again, 1000 times in a row
// (or as many as the first argument says), with the link up all along: each
// time the link must see the loss, deliver again after the replug, and end
// up with the same threads, file descriptors and device handles as before.
// Run by scripts/reconnect-cycles.sh, under umockdev's preload.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "emulated-base-station.h"
#include "figures.h"
#include "poll-until.h"
#include "quibolink.h"

namespace {

using namespace std::chrono_literals;
using quibo::test::EmulatedBaseStation;

int entriesOf(const char *dir) {
  DIR *d = opendir(dir);
  if (!d) return -1;
  int n = 0;
  while (readdir(d)) ++n;
  closedir(d);
  return n - 2;  // . and ..
}

int threads() { return entriesOf("/proc/self/task"); }
int fileDescriptors() { return entriesOf("/proc/self/fd") - 1; }  // less the one readdir holds

constexpr int kAddr = 0x0E01;
const unsigned char kNoFlags[2] = {0, 0};

}  // namespace

int main(int argc, char **argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
  EmulatedBaseStation station(quibo::test::reportsInEverySlot());
  setLinkMessages(0);
  const int threadsBefore = threads(), fdsBefore = fileDescriptors();
  startCommunication(&kAddr, 1);
  if (sendMessageToRobot(kAddr, 0, 0, 0, kNoFlags, 0, 0, 0, 2'000'000) != 0) {
    std::puts("no delivery before the first unplug");
    return 1;
  }
  const int threadsUp = threads(), fdsUp = fileDescriptors();
  const auto started = std::chrono::steady_clock::now();

  std::vector<double> toDelivery;
  int failures = 0, worstThreads = threadsUp, worstFds = fdsUp, worstHandles = 1;
  for (int c = 1; c <= cycles; ++c) {
    station.unplug();
    const bool lost = quibo::test::pollUntil([] { return getLinkState() == QUIBO_LINK_LOST; }, 5s);
    // From the moment the device is plugged in: the testbed's own work of
    // adding it is part of the time.
    const auto plugged = std::chrono::steady_clock::now();
    station.plug();
    const int delivered = sendMessageToRobot(kAddr, 1, 2, 3, kNoFlags, 0, 0, 0, 2'000'000);
    toDelivery.push_back(bench::microsSince(plugged));
    if (!lost || delivered != 0) {
      ++failures;
      std::printf("cycle %d: %s\n", c, lost ? "no delivery after the replug" : "loss not seen");
    }
    worstThreads = std::max(worstThreads, threads());
    worstFds = std::max(worstFds, fileDescriptors());
    const auto n = station.counts();
    worstHandles = std::max(worstHandles, n.opens - n.closes);
  }
  const double seconds = bench::microsSince(started) / 1e6;
  QuiboLinkStats stats{};
  stats.size = sizeof stats;
  getLinkStats(&stats);
  stopCommunication();
  station.waitFor([](const quibo::test::BaseStationCounts &n) { return n.opens == n.closes; });
  const auto n = station.counts();

  std::printf("cycles                       %d in %.1f s (%.1f ms each), %d failed\n", cycles,
              seconds, 1000.0 * seconds / cycles, failures);
  std::printf("reconnects counted           %llu\n",
              static_cast<unsigned long long>(stats.reconnects));
  std::printf("replug to delivery, us       median %.0f, p99 %.0f, max %.0f\n",
              bench::percentile(toDelivery, 0.5), bench::percentile(toDelivery, 0.99),
              bench::percentile(toDelivery, 1.0));
  std::printf(
      "threads                      %d before the start, %d up, at most %d in the cycles, "
      "%d after the stop\n",
      threadsBefore, threadsUp, worstThreads, threads());
  std::printf(
      "file descriptors             %d before the start, %d up, at most %d in the "
      "cycles, %d after the stop\n",
      fdsBefore, fdsUp, worstFds, fileDescriptors());
  std::printf("device handles               at most %d open at once, %d opened, %d closed\n",
              worstHandles, n.opens, n.closes);
  const bool leaked = threads() != threadsBefore || fileDescriptors() != fdsBefore ||
                      worstThreads != threadsUp || worstFds > fdsUp || worstHandles > 1 ||
                      n.opens != n.closes;
  std::puts(leaked ? "LEAK" : "no leaked thread, file descriptor or handle");
  return failures == 0 && !leaked ? 0 : 1;
}
