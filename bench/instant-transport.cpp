// The transport functions, answering at once.
#include "instant-transport.h"

#include <time.h>

#include <atomic>

#include "clock.h"
#include "transport.h"

namespace {

uint64_t sendTimes[kMaxNotedSends];
std::atomic<size_t> sends;
std::atomic<uint64_t> cpuAtFirst, cpuAtLast;
std::atomic<uint64_t> replyUs;
std::atomic<size_t> unplugEvery{0};
std::atomic<size_t> sendsSinceUnplug{0};
std::atomic<bool> plugged{true};

// The calling thread's own CPU clock.
uint64_t threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000 + static_cast<uint64_t>(t.tv_nsec) / 1000;
}

}  // namespace

uint64_t lastReplyUs() { return replyUs.load(); }
uint64_t senderCpuAtFirstSendUs() { return cpuAtFirst.load(); }
uint64_t senderCpuAtLastSendUs() { return cpuAtLast.load(); }

void startNotingSends() { sends.store(0); }
void stopNotingSends() { sends.store(kMaxNotedSends); }
void unplugEverySend(size_t n) {
  sendsSinceUnplug.store(0);
  unplugEvery.store(n);
  plugged.store(true);
}
size_t notedSends() { return sends.load(); }
const uint64_t *noteSendTimes() { return sendTimes; }

int openCommunication(unsigned) { return 0; }
void closeCommunication() {}
bool usb_is_open() { return plugged.load(std::memory_order_relaxed); }
bool usb_reopen() {
  plugged.store(true, std::memory_order_relaxed);
  return true;
}
void usb_wait_for_arrival(uint64_t) {}
void usb_interrupt() {}
bool usb_claim_refused() { return false; }
void usb_forget_after_fork() {}

int usb_send(unsigned char *, int) {
  const size_t every = unplugEvery.load(std::memory_order_relaxed);
  // Only the communication thread sends: a load and a store.
  const size_t since = sendsSinceUnplug.load(std::memory_order_relaxed) + 1;
  sendsSinceUnplug.store(since >= every ? 0 : since, std::memory_order_relaxed);
  if (every > 0 && since >= every) {
    plugged.store(false, std::memory_order_relaxed);
    return -4;  // no device: gone
  }
  // The submission's stamp is the noted time; the thread's CPU clock, a
  // system call, only after it, so that it lengthens no interval.
  const uint64_t submitted = notePacketSubmitted();
  const size_t n = sends.load(std::memory_order_relaxed);
  if (n < kMaxNotedSends) {
    sendTimes[n] = submitted;
    const uint64_t cpu = threadCpuUs();
    if (n == 0) cpuAtFirst.store(cpu);
    cpuAtLast.store(cpu);
    sends.store(n + 1, std::memory_order_release);
  }
  return 0;
}

int usb_receive(unsigned char *buf, int) {
  if (!plugged.load(std::memory_order_relaxed)) return -4;
  for (int k = 0; k < 4; ++k) buf[16 * k] = static_cast<unsigned char>(3 + k);
  // Like the send times, only while sends are noted: the exchange's own cost
  // is measured without either.
  if (sends.load(std::memory_order_relaxed) < kMaxNotedSends) replyUs.store(monotonicMicros());
  return 0;
}

int list_base_stations(QuiboBaseStation *, int) { return 1; }
