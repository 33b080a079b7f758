// Figures of the link in the field, over real libusb on the emulated base
// station: the lines printed over a 10 s absence of the base station, the
// time a stop takes while a read hangs, and the heap allocations that the
// communication thread makes per exchange (by the object that asks).
// Run by scripts/reconnect-cycles.sh, under umockdev's preload.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "emulated-base-station.h"
#include "figures.h"
#include "quibolink.h"
#include "thread-allocations.h"

namespace {

using namespace std::chrono_literals;
using quibo::test::BaseStationCounts;
using quibo::test::BaseStationReply;
using quibo::test::EmulatedBaseStation;

constexpr int kAddr = 0x0E11;
const unsigned char kNoFlags[2] = {0, 0};

uint64_t exchanges() {
  QuiboLinkStats s{};
  s.size = sizeof s;
  getLinkStats(&s);
  return s.exchanges;
}

// Standard output and error go to a file while `body` runs; returns what
// they received.
template <class Body>
std::string captureOutput(Body body) {
  std::fflush(stdout);
  std::FILE *file = std::tmpfile();
  const int out = dup(1), err = dup(2);
  dup2(fileno(file), 1);
  dup2(fileno(file), 2);
  body();
  std::fflush(stdout);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

void linesOverATenSecondAbsence() {
  EmulatedBaseStation station(quibo::test::reportsInEverySlot());
  startCommunication(&kAddr, 1);
  sendMessageToRobot(kAddr, 0, 0, 0, kNoFlags, 0, 0, 0, 2'000'000);
  const std::string printed = captureOutput([&] {
    station.unplug();
    std::this_thread::sleep_for(10s);
    station.plug();
    sendMessageToRobot(kAddr, 0, 0, 0, kNoFlags, 0, 0, 0, 2'000'000);
    std::this_thread::sleep_for(1200ms);  // a line held back comes within a second
  });
  stopCommunication();
  const long lines = std::count(printed.begin(), printed.end(), '\n');
  std::printf("lines over a 10 s absence    %ld:\n%s", lines, printed.c_str());
}

void stopWhileAReadHangs() {
  EmulatedBaseStation station(
      [](std::span<const std::uint8_t>) { return BaseStationReply::silence(); });
  std::vector<double> took;
  for (int round = 0; round < 20; ++round) {
    const int before = station.counts().inTransfers;
    startCommunication(&kAddr, 1);
    station.waitFor([before](const BaseStationCounts &n) { return n.inTransfers > before; });
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    stopCommunication();
    took.push_back(bench::microsSince(start));
  }
  std::printf("stop while a read hangs, us  median %.0f, max %.0f (20 stops)\n",
              bench::percentile(took, 0.5), bench::percentile(took, 1.0));
}

void allocationsPerExchange() {
  EmulatedBaseStation station(quibo::test::reportsInEverySlot());
  startCommunication(&kAddr, 1);
  std::this_thread::sleep_for(500ms);
  const uint64_t first = exchanges();
  startCountingAllocations();
  std::this_thread::sleep_for(2s);
  stopCountingAllocations();
  const uint64_t made = exchanges() - first;
  stopCommunication();
  std::printf("allocations per exchange     %.2f on the communication thread (%llu exchanges)\n",
              static_cast<double>(countedAllocations()) / static_cast<double>(made),
              static_cast<unsigned long long>(made));
  for (const AllocationSite &site : allocationSites()) {
    std::printf("  %.2f asked by %s\n", static_cast<double>(site.count) / static_cast<double>(made),
                site.object.c_str());
  }
}

}  // namespace

int main() {
  linesOverATenSecondAbsence();
  stopWhileAReadHangs();
  allocationsPerExchange();
  return 0;
}
