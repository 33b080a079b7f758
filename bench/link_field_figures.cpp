// Figures of the link in the field, over real libusb on the emulated base
// station: the exchange rate beside a minimal libusb loop written by hand,
// the lines printed over a 10 s absence of the base station, the time a stop
// takes while a read hangs, and the heap allocations that the communication
// thread makes per exchange (by the object that asks).
// Run by scripts/reconnect-cycles.sh, under umockdev's preload.
#include <libusb.h>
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

uint64_t nowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// One asynchronous transfer, as the library makes it: submitted, then
// waited for by handling libusb's events. `submitted` gets the time the
// submission returned.
void LIBUSB_CALL markDone(libusb_transfer *transfer) {
  *static_cast<int *>(transfer->user_data) = 1;
}

bool transferOnce(libusb_context *context, libusb_transfer *transfer, libusb_device_handle *handle,
                  unsigned char endpoint, unsigned char *buffer, uint64_t &submitted) {
  int done = 0;
  libusb_fill_bulk_transfer(transfer, handle, endpoint, buffer, 64, markDone, &done, 5000);
  if (libusb_submit_transfer(transfer) < 0) return false;
  submitted = nowUs();
  while (!done) libusb_handle_events_completed(context, &done);
  return transfer->status == LIBUSB_TRANSFER_COMPLETED;
}

// The pacing written by hand, without the library: each command more than
// 4000 us after the last one's submission returned, spinning to it, the
// same asynchronous transfers. Exchanges per second.
double minimalLibusbLoop(double seconds) {
  libusb_context *context = nullptr;
  if (libusb_init(&context) < 0) return 0;
  libusb_device_handle *handle = libusb_open_device_with_vid_pid(context, 0x1915, 0x0101);
  libusb_transfer *transfer = libusb_alloc_transfer(0);
  double rate = 0;
  if (handle && transfer && libusb_claim_interface(handle, 0) == 0) {
    unsigned char command[64] = {0x27};
    unsigned char reply[64] = {};
    const uint64_t start = nowUs();
    const uint64_t end = start + static_cast<uint64_t>(seconds * 1e6);
    uint64_t submitted = start;
    int exchanges = 0;
    while (submitted < end) {
      while (nowUs() <= submitted + 4000) {
      }
      uint64_t replySubmitted = 0;
      if (!transferOnce(context, transfer, handle, 0x01, command, submitted) ||
          !transferOnce(context, transfer, handle, 0x81, reply, replySubmitted)) {
        break;
      }
      ++exchanges;
    }
    rate = exchanges * 1e6 / static_cast<double>(nowUs() - start);
    libusb_release_interface(handle, 0);
  }
  libusb_free_transfer(transfer);
  if (handle) libusb_close(handle);
  libusb_exit(context);
  return rate;
}

// The library's exchanges per second over the same time, spinning.
double libraryRate(double seconds) {
  startCommunication(&kAddr, 1);
  std::this_thread::sleep_for(300ms);
  const uint64_t first = exchanges();
  const uint64_t start = nowUs();
  std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6)));
  const double rate =
      static_cast<double>(exchanges() - first) * 1e6 / static_cast<double>(nowUs() - start);
  stopCommunication();
  return rate;
}

void exchangeRateBesideAMinimalLoop() {
  EmulatedBaseStation station(quibo::test::reportsInEverySlot());
  const double library = libraryRate(5);
  const double minimal = minimalLibusbLoop(5);
  std::printf("exchanges per second         library %.1f, minimal libusb loop %.1f (x%.3f)\n",
              library, minimal, minimal > 0 ? library / minimal : 0.0);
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
  exchangeRateBesideAMinimalLoop();
  linesOverATenSecondAbsence();
  stopWhileAReadHangs();
  allocationsPerExchange();
  return 0;
}
