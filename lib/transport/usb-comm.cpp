// The base-station transport over libusb-1.0: the only file that talks to
// the hardware. 64-byte bulk transfers on interface 0, endpoints 0x01/0x81,
// through libusb's asynchronous interface, so that a stop can cancel a
// transfer that hangs; a base station that goes away is let go of, and found
// again through libusb's hotplug notice where it has one. A libusb context of
// its own, so that a program's own use of libusb never runs or holds up the
// link's transfers.
#include <libusb.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "clock.h"
#include "device-events.h"
#include "messages.h"
#include "packets.h"
#include "transport.h"

namespace {

constexpr uint16_t kVendorId = 0x1915;
constexpr uint16_t kProductId = 0x0101;
constexpr int kInterface = 0;
constexpr unsigned char kEndpointOut = 0x01;
constexpr unsigned char kEndpointIn = 0x81;

// Written by open and close on the caller's thread while no communication
// thread runs, and in between by the communication thread only.
libusb_context *ctx = nullptr;  // null: libusb not initialised
libusb_device_handle *devh = nullptr;
bool claimed = false;                     // interface 0 of devh is ours: the close releases it
unsigned timeoutMs = kTransferTimeoutMs;  // each transfer's, as the open was given it
// The base station was found but its interface could not be claimed; the
// claim error has been printed since the last claim that worked.
bool claimRefused = false;
bool refusalTold = false;
// The choice of base station as the open read it: every reconnect of this
// start opens the same one.
char chosen[kBaseStationIdBytes];
// One transfer per direction, made by the open and reused by every exchange.
libusb_transfer *outTransfer = nullptr;
libusb_transfer *inTransfer = nullptr;
bool watchingArrivals = false;
libusb_hotplug_callback_handle arrivalWatch{};
// In a child of fork() libusb tells of no arrivals: the thread that watches
// for them, which libusb starts once per process, stayed in the parent. The
// child's starts watch the system's device events themselves.
bool forkedChild = false;
int deviceEvents = -1;  // the child's watch, open from its start to its stop

// Raised by libusb's hotplug notice, which it delivers inside the
// communication thread's event handling; lowered before each attempt to open.
std::atomic<bool> arrived{false};
// Raised by the stop on its own thread (its time first), lowered by the
// next open.
std::atomic<bool> interrupted{false};
std::atomic<uint64_t> interruptedAtUs{0};

// After the stop's interrupt the exchange under way may still finish for a
// short while: a command that went out is then followed by the read of its
// reply, which the base station would otherwise hand to the next start's
// first read. A transfer still under way when the grace ends is cancelled,
// and none starts after it.
constexpr uint64_t kStopGraceUs = 10000;

// What is left of the grace at `now` (a reading taken before the interrupt
// leaves all of it).
uint64_t graceLeft(uint64_t now) {
  const uint64_t end = interruptedAtUs.load() + kStopGraceUs;
  return now >= end ? 0 : end - now > kStopGraceUs ? kStopGraceUs : end - now;
}

bool graceOver(uint64_t now) { return interrupted.load() && graceLeft(now) == 0; }

// Waiting without libusb: slices short enough for a stop to end it at once.
constexpr uint64_t kSliceUs = 5000;

bool isBaseStation(libusb_device *dev) {
  libusb_device_descriptor d{};
  return libusb_get_device_descriptor(dev, &d) == 0 && d.idVendor == kVendorId &&
         d.idProduct == kProductId;
}

// "bus-port.port...", as the system names the device's place.
void describe(libusb_device *dev, QuiboBaseStation &station) {
  uint8_t ports[8];
  const int depth = libusb_get_port_numbers(dev, ports, sizeof ports);
  int n = std::snprintf(station.path, sizeof station.path, "%d", libusb_get_bus_number(dev));
  for (int p = 0; p < depth && n > 0 && n < static_cast<int>(sizeof station.path); ++p) {
    n += std::snprintf(station.path + n, sizeof station.path - static_cast<size_t>(n),
                       p == 0 ? "-%d" : ".%d", ports[p]);
  }
  station.serial[0] = '\0';
  libusb_device_descriptor d{};
  libusb_device_handle *h = nullptr;
  // The serial number is a string descriptor: the device must be opened for it.
  if (libusb_get_device_descriptor(dev, &d) == 0 && d.iSerialNumber != 0 &&
      libusb_open(dev, &h) == 0) {
    const int r = libusb_get_string_descriptor_ascii(
        h, d.iSerialNumber, reinterpret_cast<unsigned char *>(station.serial),
        sizeof station.serial);
    if (r < 0) station.serial[0] = '\0';
    libusb_close(h);
  }
}

// Calls f(device, description) for each base station present, until f says stop.
template <class F>
int forEachBaseStation(libusb_context *context, F f) {
  libusb_device **list = nullptr;
  const ssize_t n = libusb_get_device_list(context, &list);
  if (n < 0) return static_cast<int>(n);
  int found = 0;
  for (ssize_t j = 0; j < n; ++j) {
    if (!isBaseStation(list[j])) continue;
    QuiboBaseStation station{};
    describe(list[j], station);
    const bool more = f(list[j], station, found);
    ++found;
    if (!more) break;
  }
  libusb_free_device_list(list, 1);
  return found;
}

int find_nrf_device() {
  if (chosen[0] == '\0') {
    devh = libusb_open_device_with_vid_pid(ctx, kVendorId, kProductId);
  } else {
    forEachBaseStation(ctx, [&](libusb_device *dev, const QuiboBaseStation &station, int) {
      if (std::strcmp(station.path, chosen) != 0 && std::strcmp(station.serial, chosen) != 0) {
        return true;
      }
      if (libusb_open(dev, &devh) != 0) devh = nullptr;
      return false;
    });
  }
  return devh ? 0 : -1;
}

void letGo() {
  if (!devh) return;
  // Only a claim of its own: another program may hold the interface.
  if (claimed) libusb_release_interface(devh, kInterface);
  libusb_close(devh);
  devh = nullptr;
  claimed = false;
}

int LIBUSB_CALL onArrival(libusb_context *, libusb_device *, libusb_hotplug_event, void *) {
  arrived.store(true);
  return 0;  // keep watching
}

void LIBUSB_CALL onTransferDone(libusb_transfer *transfer) {
  *static_cast<int *>(transfer->user_data) = 1;
}

// The codes that libusb's synchronous transfers give for the same endings.
int resultOf(const libusb_transfer &transfer) {
  switch (transfer.status) {
    case LIBUSB_TRANSFER_COMPLETED:
      return 0;
    case LIBUSB_TRANSFER_TIMED_OUT:
      return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL:
      return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_OVERFLOW:
      return LIBUSB_ERROR_OVERFLOW;
    case LIBUSB_TRANSFER_NO_DEVICE:
      return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_CANCELLED:
      return LIBUSB_ERROR_INTERRUPTED;  // only the stop cancels
    default:
      return LIBUSB_ERROR_IO;
  }
}

// One bulk transfer, waited for by handling libusb's events on this thread.
// libusb ends it after the time-out; the stop's interrupt wakes the wait, and
// once the grace is over the transfer is cancelled and waited for until
// libusb gives it back.
int transfer(libusb_transfer *t, unsigned char endpoint, unsigned char *buf, int len, int &moved) {
  moved = 0;
  if (!devh) return LIBUSB_ERROR_NO_DEVICE;
  if (!t) return LIBUSB_ERROR_NO_MEM;
  if (graceOver(monotonicMicros())) return LIBUSB_ERROR_INTERRUPTED;
  int done = 0;
  libusb_fill_bulk_transfer(t, devh, endpoint, buf, len, onTransferDone, &done, timeoutMs);
  // The pacing counts from the submission's start: what the submission itself
  // takes does not lengthen the period.
  if (endpoint == kEndpointOut) notePacketSubmitted();
  const int submitted = libusb_submit_transfer(t);
  if (submitted < 0) return submitted;
  bool cancelled = false;
  while (!done) {
    const uint64_t now = monotonicMicros();
    if (!cancelled && graceOver(now)) {
      libusb_cancel_transfer(t);
      cancelled = true;
    }
    // Only bounds one wait (the transfer has its own time-out), or what is
    // left of the grace.
    timeval bound{};
    bound.tv_sec = 1;
    if (interrupted.load() && !cancelled) {
      bound.tv_sec = 0;
      bound.tv_usec = static_cast<decltype(bound.tv_usec)>(graceLeft(now));
    }
    const int r = libusb_handle_events_timeout_completed(ctx, &bound, &done);
    if (r < 0 && r != LIBUSB_ERROR_INTERRUPTED && !cancelled) {
      libusb_cancel_transfer(t);  // events cannot be handled: give the transfer up
      cancelled = true;
    }
  }
  moved = t->actual_length;
  return resultOf(*t);
}

// Whether a failed transfer means that the base station went away. On Linux
// an I/O error may come just before the device's node disappears: the
// device's configuration, read afresh, tells.
bool vanished(int code) {
  if (code == LIBUSB_ERROR_NO_DEVICE) return true;
  int configuration = 0;
  return code == LIBUSB_ERROR_IO && devh &&
         libusb_get_configuration(devh, &configuration) == LIBUSB_ERROR_NO_DEVICE;
}

// A failed transfer: a cancel by the stop says nothing, a base station gone
// is let go of (the link tells of it), anything else is reported.
int failed(int code, Message message) {
  if (code == LIBUSB_ERROR_INTERRUPTED) return code;
  if (vanished(code)) {
    letGo();
    return code;
  }
  report(message, code);
  return code;
}

// A base station whose claim is refused is let go of, to be opened and
// claimed again by the next attempt: the link never holds one it cannot use.
// The error is printed once until a claim works again, however often the
// attempts are refused meanwhile.
bool claim() {
  const int r = libusb_claim_interface(devh, kInterface);
  if (r >= 0) {
    claimed = true;
    claimRefused = refusalTold = false;
    return true;
  }
  claimRefused = r != LIBUSB_ERROR_NO_DEVICE;  // one gone meanwhile is absent, not refused
  if (!refusalTold) report(Message::ClaimFailed, r);
  refusalTold = true;
  letGo();
  return false;
}

}  // namespace

int openCommunication(unsigned transferTimeoutMs) {
  timeoutMs = transferTimeoutMs;
  interrupted.store(false);
  interruptedAtUs.store(0);
  arrived.store(false);
  claimRefused = refusalTold = false;
  selectedBaseStation(chosen);
  int r = libusb_init(&ctx);
  if (r < 0) {
    ctx = nullptr;
    report(Message::LibusbInit, r);
    return r;
  }
  outTransfer = libusb_alloc_transfer(0);
  inTransfer = libusb_alloc_transfer(0);
  if (forkedChild) {
    deviceEvents = openDeviceEventWatch();
  } else if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
    watchingArrivals =
        libusb_hotplug_register_callback(ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED,
                                         static_cast<libusb_hotplug_flag>(0), kVendorId, kProductId,
                                         LIBUSB_HOTPLUG_MATCH_ANY, onArrival, nullptr,
                                         &arrivalWatch) == LIBUSB_SUCCESS;
  }
  if (find_nrf_device() < 0) {
    report(Message::NoDevice);
    return 0;
  }
  claim();
  return 0;
}

void closeCommunication() {
  letGo();
  claimRefused = false;
  if (!ctx) return;
  if (watchingArrivals) libusb_hotplug_deregister_callback(ctx, arrivalWatch);
  watchingArrivals = false;
  closeDeviceEventWatch(deviceEvents);
  deviceEvents = -1;
  libusb_free_transfer(outTransfer);
  libusb_free_transfer(inTransfer);
  outTransfer = inTransfer = nullptr;
  libusb_exit(ctx);
  ctx = nullptr;
}

bool usb_is_open() { return devh != nullptr; }

bool usb_reopen() {
  arrived.store(false);
  if (!ctx || devh) return devh != nullptr;
  if (find_nrf_device() < 0) {
    claimRefused = false;
    return false;
  }
  return claim();
}

bool usb_claim_refused() { return claimRefused; }

void usb_wait_for_arrival(uint64_t us) {
  const uint64_t end = monotonicMicros() + us;
  while (!interrupted.load() && !arrived.load()) {
    const uint64_t now = monotonicMicros();
    if (now >= end) return;
    const uint64_t left = end - now;
    const uint64_t slice = left < kSliceUs ? left : kSliceUs;
    if (deviceEvents >= 0) {
      if (usbDeviceAdded(deviceEvents, slice)) arrived.store(true);
      continue;
    }
    if (!ctx) {
      sleepForMicros(slice);
      continue;
    }
    timeval bound{};
    bound.tv_sec = static_cast<decltype(bound.tv_sec)>(left / 1000000);
    bound.tv_usec = static_cast<decltype(bound.tv_usec)>(left % 1000000);
    libusb_handle_events_timeout_completed(ctx, &bound, nullptr);
  }
}

void usb_interrupt() {
  interruptedAtUs.store(monotonicMicros());
  interrupted.store(true);
  if (ctx) libusb_interrupt_event_handler(ctx);
}

void usb_forget_after_fork() {
  // The parent's context, handle and transfers are left as they are: libusb's
  // state here is a copy of the parent's whose event thread is not here, and
  // a release through the inherited handle would end the parent's claim.
  ctx = nullptr;
  devh = nullptr;
  claimed = claimRefused = refusalTold = false;
  outTransfer = inTransfer = nullptr;
  watchingArrivals = false;
  forkedChild = true;
  closeDeviceEventWatch(deviceEvents);  // a watch of the parent's, if it was a child itself
  deviceEvents = -1;
  arrived.store(false);
  interrupted.store(false);
  interruptedAtUs.store(0);
}

int list_base_stations(QuiboBaseStation *stations, int max) {
  // A context for this call alone, neither the link's nor the program's:
  // listing works whether the link is up or not, from any thread.
  libusb_context *listing = nullptr;
  if (libusb_init(&listing) < 0) return -1;
  const int found =
      forEachBaseStation(listing, [&](libusb_device *, const QuiboBaseStation &station, int index) {
        if (index < max) stations[index] = station;
        return true;
      });
  libusb_exit(listing);
  return found < 0 ? -1 : found;
}

int usb_send(unsigned char *buf, int len) {
  // Always the whole packet: len is only the least count that counts as sent.
  int moved = 0;
  const int r = transfer(outTransfer, kEndpointOut, buf, kPacketBytes, moved);
  if (r < 0) return failed(r, Message::WriteFailed);
  if (moved < len) {
    report(Message::ShortWrite, moved);
    return -1;
  }
  return 0;
}

int usb_receive(unsigned char *buf, int len) {
  int moved = 0;
  const int r = transfer(inTransfer, kEndpointIn, buf, len, moved);
  if (r < 0) return failed(r, Message::ReadFailed);
  if (moved < len) {
    report(Message::ShortRead, moved);
    return -1;
  }
  return 0;
}
