// Emulated USB radio base stations for tests: devices in a umockdev testbed
// that the real libusb finds, opens, claims and exchanges bulk packets with,
// and that can be unplugged and plugged in again, so the transport is tested
// without hardware.
//
// Vendor 0x1915, product 0x0101, interface 0 with bulk OUT 0x01 and bulk IN
// 0x81 (64-byte packets). Device k (from 0) sits on bus 1, port k + 1 (path
// "1-<k+1>"), with the serial number it was given, if any. Every OUT transfer
// is handed to the device's responder; what it returns is what the next IN
// transfer brings back. Replies queue in order; an IN transfer with none
// queued hangs until the host cancels it (its time-out, or a stop). Several
// handles may have the device open, in this process or in a child of it
// (which reaches the same testbed): as with the kernel, interface 0 belongs
// to the handle that claimed it until that one releases or closes it, and
// claims and transfers through any other handle fail with EBUSY meanwhile. A
// new claim starts from a quiet device: no queued replies.
//
// Unplugging does what the kernel and udev do: the transfers under way end
// with "no device", the handle that libusb holds fails every later request
// with ENODEV, and the device leaves sysfs with a "remove" event; plugging in
// again brings it back with an "add" event, which libusb's hotplug notice
// passes on.
//
// The test process must run under umockdev's preload library (register the
// executable with quibo_add_umockdev_gtest() from cmake/QuiboUmockdev.cmake);
// the constructor throws std::runtime_error otherwise. One instance at a time
// per process: umockdev keeps the testbed in the environment. Close the
// transport (libusb_close / libusb_exit) before the instance goes away.
//
// Threads: the responder runs on umockdev's ioctl worker thread, while the
// thread that submitted the OUT transfer (e.g. the library's communication
// thread) waits in libusb; it must not call back into libusb or into this
// object's setters, and should return promptly. Calls to this object may come
// from any thread; setResponder() waits for a running responder call to end,
// so an old responder is never called after it returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quibo::test {

// What the base station answers to one command.
struct BaseStationReply {
  enum class Kind { Data, Silence, Failure };

  // The next IN transfer returns these bytes: a full reply, or fewer bytes
  // than asked for (a short read). More bytes than asked for overflow it.
  static BaseStationReply data(std::vector<std::uint8_t> bytes);
  // Nothing comes back: the IN transfer hangs until the host cancels it (its
  // time-out, 5 s for the transport), with libusb polling all the while,
  // since the node's socket always polls writable. Prefer failure() where
  // any lost reply will do.
  static BaseStationReply silence();
  // The IN transfer fails at once with a stalled endpoint
  // (LIBUSB_ERROR_PIPE): a lost reply without waiting for the time-out.
  static BaseStationReply failure();

  Kind kind = Kind::Silence;
  std::vector<std::uint8_t> bytes;
};

// Gets every byte of one OUT transfer (normally 64) and says what to answer.
using BaseStationResponder = std::function<BaseStationReply(std::span<const std::uint8_t> command)>;

// Answers every slot of every command with a proximity report of zeros: for
// tests that need the link to work and nothing more.
BaseStationResponder reportsInEverySlot();

// What the host has done to the device so far, counted as attempts.
struct BaseStationCounts {
  int opens = 0;         // device node opened (libusb_open)
  int closes = 0;        // device node closed (libusb_close); seen a moment
                         // after the close returns, so use waitFor()
  int claims = 0;        // USBDEVFS_CLAIMINTERFACE, refused ones included
  int releases = 0;      // USBDEVFS_RELEASEINTERFACE
  int outTransfers = 0;  // URBs submitted to endpoint 0x01, failed ones included
  int inTransfers = 0;   // URBs submitted to endpoint 0x81
  int discards = 0;      // hung IN transfers that the host cancelled
};

// One base station of the testbed.
struct BaseStationDevice {
  BaseStationResponder responder;
  std::string serial;   // "" none
  bool plugged = true;  // in the testbed from the start
};

class EmulatedBaseStation {
 public:
  // A testbed holding one base station, answering through the responder.
  explicit EmulatedBaseStation(BaseStationResponder responder);
  // A testbed holding these base stations, device k on port k + 1.
  explicit EmulatedBaseStation(std::vector<BaseStationDevice> devices);
  // A testbed whose one base station is not plugged in: the host finds none
  // until plug().
  static EmulatedBaseStation unplugged(BaseStationResponder responder = {});

  EmulatedBaseStation(EmulatedBaseStation &&) noexcept;
  EmulatedBaseStation &operator=(EmulatedBaseStation &&) = delete;
  EmulatedBaseStation(const EmulatedBaseStation &) = delete;
  EmulatedBaseStation &operator=(const EmulatedBaseStation &) = delete;
  ~EmulatedBaseStation();

  // Every call below acts on device `device` (0: the first).
  void setResponder(BaseStationResponder responder, int device = 0);

  // Pulls the device out / plugs it in again (each a no-op when it already
  // is). A device plugged in again counts on from where it stood.
  void unplug(int device = 0);
  void plug(int device = 0);

  // Claims of interface 0 fail with this errno (EBUSY gives
  // LIBUSB_ERROR_BUSY); while the interface is not held, transfers fail to
  // submit with it too, as the kernel's implicit claim would. 0 accepts again.
  void refuseClaims(int claimErrno, int device = 0);

  // OUT transfers complete with this errno as their status (EPIPE gives
  // LIBUSB_ERROR_PIPE) and do not reach the responder. 0 accepts again.
  void failWrites(int writeErrno, int device = 0);

  BaseStationCounts counts(int device = 0) const;

  // Polls counts() until done() holds or the bound passes; tells which.
  bool waitFor(const std::function<bool(const BaseStationCounts &)> &done,
               std::chrono::milliseconds bound = std::chrono::seconds(5), int device = 0) const;

 private:
  struct Testbed;
  std::unique_ptr<Testbed> testbed_;
};

}  // namespace quibo::test
