// The base station as libusb's Linux backend sees it: the usbfs ioctls on its
// device node (claim, release, submit, reap, discard), answered the way the
// kernel would, also while and after it is unplugged. Private to the
// emulated base station.
#pragma once

#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "emulated-base-station.h"

namespace quibo::test {

class UsbfsDevice {
 public:
  // serial: the string descriptor that the device descriptor names as its
  // serial number ("" none).
  explicit UsbfsDevice(std::string serial) : serial_(std::move(serial)) {}
  UsbfsDevice(const UsbfsDevice &) = delete;
  UsbfsDevice &operator=(const UsbfsDevice &) = delete;
  ~UsbfsDevice();

  // Called on umockdev's worker thread, one request at a time.
  bool handleIoctl(UMockdevIoctlClient *client);
  void clientOpened(UMockdevIoctlClient *client);

  void setResponder(BaseStationResponder responder);
  void refuseClaims(int claimErrno) { claimErrno_ = claimErrno; }
  void failWrites(int writeErrno) { writeErrno_ = writeErrno; }
  BaseStationCounts counts();

  // As the kernel does when the device goes: every transfer under way
  // completes with -ESHUTDOWN, and every later request of a handle opened
  // before fails with ENODEV (its completed transfers can still be reaped).
  void disconnect();
  // Plugged in again: handles opened from now on work.
  void reconnect();

 private:
  // A submitted URB as umockdev resolved it; its memory is the client's.
  struct Urb {
    UMockdevIoctlClient *client;
    UMockdevIoctlData *urb;
  };

  bool gone(UMockdevIoctlClient *client);  // with mutex_ held
  bool answerGone(UMockdevIoctlClient *client, unsigned long request);
  bool claim(UMockdevIoctlClient *client);
  bool release(UMockdevIoctlClient *client);
  bool submit(UMockdevIoctlClient *client);
  bool reap(UMockdevIoctlClient *client, int whenNone);
  bool discard(UMockdevIoctlClient *client);
  void forgetClosedClients();  // with mutex_ held
  void acceptCommand(const unsigned char *bytes, int length);
  // A control transfer on endpoint 0: the string descriptors, nothing else.
  void answerControl(usbdevfs_urb *urb, unsigned char *buffer);
  void answerRead(Urb urb);
  static void dropUrb(Urb &urb);

  std::mutex responderMutex_;
  BaseStationResponder responder_;

  std::mutex mutex_;                            // guards everything below it up to the counters
  std::vector<UMockdevIoctlClient *> clients_;  // each holds a reference
  std::deque<BaseStationReply> unreadReplies_;
  std::deque<Urb> completed_;                        // waiting to be reaped
  std::deque<Urb> unanswered_;                       // IN transfers with nothing to return
  std::vector<UMockdevIoctlClient *> disconnected_;  // handles from before an unplug
  bool plugged_ = true;
  // The handle that holds interface 0, null for none: as the kernel does, a
  // claim through another handle (of this process or another) fails with
  // EBUSY until that one releases it, closes or the device goes.
  UMockdevIoctlClient *holder_ = nullptr;
  const std::string serial_;

  std::atomic<int> claimErrno_{0};
  std::atomic<int> writeErrno_{0};
  std::atomic<int> opens_{0};
  std::atomic<int> closes_{0};
  std::atomic<int> claims_{0};
  std::atomic<int> releases_{0};
  std::atomic<int> outTransfers_{0};
  std::atomic<int> inTransfers_{0};
  std::atomic<int> discards_{0};
};

}  // namespace quibo::test
