// The transport functions, answering at once.
#include "instant-transport.h"

#include <atomic>

#include "clock.h"
#include "transport.h"

namespace {

uint64_t sendTimes[kMaxNotedSends];
std::atomic<size_t> sends;

}  // namespace

void startNotingSends() { sends.store(0); }
size_t notedSends() { return sends.load(); }
const uint64_t *noteSendTimes() { return sendTimes; }

int openCommunication() { return 0; }
void closeCommunication() {}
bool usb_is_open() { return true; }
bool usb_reopen() { return true; }
void usb_wait_for_arrival(uint64_t) {}
void usb_interrupt() {}

int usb_send(unsigned char *, int) {
  const size_t n = sends.load(std::memory_order_relaxed);
  if (n < kMaxNotedSends) {
    sendTimes[n] = monotonicMicros();
    sends.store(n + 1, std::memory_order_release);
  }
  return 0;
}

int usb_receive(unsigned char *buf, int) {
  for (int k = 0; k < 4; ++k) buf[16 * k] = static_cast<unsigned char>(3 + k);
  return 0;
}

int list_base_stations(QuiboBaseStation *, int) { return 1; }
