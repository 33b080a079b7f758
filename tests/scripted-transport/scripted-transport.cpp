// The scripted stand-in for the transport functions.
#include "scripted-transport.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "clock.h"
#include "transport.h"

namespace scripted {
namespace {

std::mutex mutex;
std::condition_variable exchanged;
std::condition_variable woken;  // an arrival, an interrupt, the end of a hang
bool devicePresent = true;
bool deviceOpen = false;
bool lost = false;  // pulled out since the last open
bool arrivalNotice = false;
bool interrupted = false;
bool receiveHang = false;
bool hanging = false;
int reopenCount = 0;
size_t pullOutAt = 0;  // 0: never
bool backAtOnceAfterPull = false;
int sendResult = 0;
Responder responder;
std::function<void(const Packet &)> onSendHook;
std::function<void(size_t)> beforeSendHook;
std::vector<SentPacket> packets;
size_t exchangeCount = 0;
int openCount = 0;
int closeCount = 0;

}  // namespace

Responder answerAll(uint8_t replyType) {
  return [replyType](const Packet &, uint8_t *reply) {
    for (int k = 0; k < 4; ++k) replySlot(reply, k)[0] = replyType;
    return 0;
  };
}

Responder failReceive(int result) {
  return [result](const Packet &, uint8_t *) { return result; };
}

void reset() {
  std::lock_guard lock(mutex);
  devicePresent = true;
  lost = false;
  arrivalNotice = false;
  receiveHang = false;
  reopenCount = 0;
  pullOutAt = 0;
  backAtOnceAfterPull = false;
  sendResult = 0;
  responder = answerAll(8);
  onSendHook = nullptr;
  beforeSendHook = nullptr;
  packets.clear();
  exchangeCount = 0;
  openCount = 0;
  closeCount = 0;
}

void setDevicePresent(bool present) {
  {
    std::lock_guard lock(mutex);
    devicePresent = present;
    if (present) arrivalNotice = true;
  }
  woken.notify_all();
}

void pullOutAfterSend(size_t n, bool backAtOnce) {
  std::lock_guard lock(mutex);
  pullOutAt = n;
  backAtOnceAfterPull = backAtOnce;
}

void setReceiveHang(bool hang) {
  {
    std::lock_guard lock(mutex);
    receiveHang = hang;
  }
  woken.notify_all();
}

int reopens() {
  std::lock_guard lock(mutex);
  return reopenCount;
}

bool receiveHanging() {
  std::lock_guard lock(mutex);
  return hanging;
}

void setSendResult(int result) {
  std::lock_guard lock(mutex);
  sendResult = result;
}

void setResponder(Responder r) {
  std::lock_guard lock(mutex);
  responder = std::move(r);
}

void setOnSend(std::function<void(const Packet &)> onSend) {
  std::lock_guard lock(mutex);
  onSendHook = std::move(onSend);
}

void setBeforeSend(std::function<void(size_t)> beforeSend) {
  std::lock_guard lock(mutex);
  beforeSendHook = std::move(beforeSend);
}

std::vector<SentPacket> sent() {
  std::lock_guard lock(mutex);
  return packets;
}

size_t exchanges() {
  std::lock_guard lock(mutex);
  return exchangeCount;
}

int opens() {
  std::lock_guard lock(mutex);
  return openCount;
}

int closes() {
  std::lock_guard lock(mutex);
  return closeCount;
}

bool waitForExchanges(size_t n, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex);
  return exchanged.wait_for(lock, bound, [n] { return exchangeCount >= n; });
}

int slotAddress(const Packet &packet, int k) {
  const int o = 1 + 15 * k;
  return (packet[o + 13] << 8) | packet[o + 14];
}

uint8_t *replySlot(uint8_t *reply, int k) { return reply + 16 * k; }

}  // namespace scripted

using namespace scripted;

namespace {

// With the mutex held: whether a transfer reaches the device. One pulled out
// is let go of, as the real transport does, until it is opened again; tests
// that run exchanges without opening the link transfer all the same.
bool reachable() {
  if (!devicePresent) {
    deviceOpen = false;
    lost = true;
    if (backAtOnceAfterPull) devicePresent = arrivalNotice = true;
  }
  return !lost;
}

}  // namespace

int openCommunication(unsigned) {
  std::lock_guard lock(mutex);
  ++openCount;
  deviceOpen = devicePresent;
  lost = !devicePresent;
  interrupted = false;
  arrivalNotice = false;
  return 0;
}

void closeCommunication() {
  std::lock_guard lock(mutex);
  ++closeCount;
  deviceOpen = false;
}

bool usb_is_open() {
  std::lock_guard lock(mutex);
  return deviceOpen;
}

bool usb_reopen() {
  std::lock_guard lock(mutex);
  ++reopenCount;
  arrivalNotice = false;
  deviceOpen = devicePresent;
  lost = !devicePresent;
  return deviceOpen;
}

void usb_wait_for_arrival(uint64_t us) {
  std::unique_lock lock(mutex);
  woken.wait_for(lock, std::chrono::microseconds(us), [] { return arrivalNotice || interrupted; });
}

void usb_interrupt() {
  {
    std::lock_guard lock(mutex);
    interrupted = true;
  }
  woken.notify_all();
}

int usb_send(unsigned char *buf, int len) {
  std::function<void(size_t)> before;
  size_t number = 0;
  {
    std::lock_guard lock(mutex);
    before = beforeSendHook;
    number = packets.size() + 1;
  }
  if (before) before(number);  // without the lock: the test may look meanwhile
  std::lock_guard lock(mutex);
  if (!reachable()) return kNoDevice;
  if (interrupted) return kInterrupted;
  if (len != 61) return -99;  // the library always asks for the 61 data bytes
  SentPacket p;
  // The submission's start, as the link paces from it.
  p.sentAtUs = static_cast<int64_t>(notePacketSubmitted());
  std::memcpy(p.bytes.data(), buf, 64);
  packets.push_back(p);
  if (packets.size() == pullOutAt) devicePresent = false;
  if (onSendHook) onSendHook(p.bytes);
  return sendResult;
}

int usb_receive(unsigned char *buf, int len) {
  int result;
  {
    std::unique_lock lock(mutex);
    hanging = receiveHang;
    woken.wait(lock, [] { return !receiveHang || interrupted; });
    hanging = false;
    if (!reachable()) return kNoDevice;
    if (interrupted) return kInterrupted;
    if (len != 64 || packets.empty()) return -98;
    result = responder ? responder(packets.back().bytes, buf) : 0;
    ++exchangeCount;
  }
  exchanged.notify_all();
  return result;
}

bool usb_claim_refused() { return false; }

// In a child process: a thread of the parent may have held the lock or waited
// on a condition, and it is not here. What was recorded stays for the child
// to read.
void usb_forget_after_fork() {
  new (&mutex) std::mutex;
  new (&exchanged) std::condition_variable;
  new (&woken) std::condition_variable;
  deviceOpen = false;
  interrupted = false;
  hanging = false;
}

int list_base_stations(QuiboBaseStation *, int) {
  std::lock_guard lock(mutex);
  return devicePresent ? 1 : 0;
}
