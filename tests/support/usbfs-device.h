// The base station as libusb's Linux backend sees it: the usbfs ioctls on its
// device node (claim, release, submit, reap, discard), answered the way the
// kernel would. Private to the emulated base station.
#pragma once

#include <umockdev.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "emulated-base-station.h"

namespace quibo::test {

class UsbfsDevice {
 public:
  UsbfsDevice() = default;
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

 private:
  // A submitted URB as umockdev resolved it; its memory is the client's.
  struct Urb {
    UMockdevIoctlClient *client;
    UMockdevIoctlData *urb;
  };

  bool claim(UMockdevIoctlClient *client);
  bool release(UMockdevIoctlClient *client);
  bool submit(UMockdevIoctlClient *client);
  bool reap(UMockdevIoctlClient *client);
  bool discard(UMockdevIoctlClient *client);
  void forgetClosedClients();  // with mutex_ held
  void acceptCommand(const unsigned char *bytes, int length);
  void answerRead(Urb urb);
  static void dropUrb(Urb &urb);

  std::mutex responderMutex_;
  BaseStationResponder responder_;

  std::mutex mutex_;                            // guards everything below it up to the counters
  std::vector<UMockdevIoctlClient *> clients_;  // each holds a reference
  std::deque<BaseStationReply> unreadReplies_;
  std::deque<Urb> completed_;   // waiting to be reaped
  std::deque<Urb> unanswered_;  // IN transfers with nothing to return
  bool interfaceHeld_ = false;

  std::atomic<int> claimErrno_{0};
  std::atomic<int> writeErrno_{0};
  std::atomic<int> opens_{0};
  std::atomic<int> closes_{0};
  std::atomic<int> claims_{0};
  std::atomic<int> releases_{0};
  std::atomic<int> outTransfers_{0};
  std::atomic<int> inTransfers_{0};
};

}  // namespace quibo::test
