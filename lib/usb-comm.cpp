// The base-station transport over libusb-1.0: the only file that talks to
// the hardware. 64-byte bulk transfers on interface 0, endpoints 0x01/0x81.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <libusb.h>

#include "transport.h"

namespace {

constexpr uint16_t kVendorId = 0x1915;
constexpr uint16_t kProductId = 0x0101;
constexpr int kInterface = 0;
constexpr unsigned char kEndpointOut = 0x01;
constexpr unsigned char kEndpointIn = 0x81;
constexpr int kPacketBytes = 64;
constexpr unsigned kTimeoutMs = 5000;

// Written only by open and close on the caller's thread, while no transfer
// can run (the link's start and stop order guarantees it).
libusb_device_handle *devh = nullptr;
bool libusbReady = false;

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
int forEachBaseStation(libusb_context *ctx, F f) {
  libusb_device **list = nullptr;
  const ssize_t n = libusb_get_device_list(ctx, &list);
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
  char id[kBaseStationIdBytes];
  selectedBaseStation(id);
  if (id[0] == '\0') {
    devh = libusb_open_device_with_vid_pid(nullptr, kVendorId, kProductId);
  } else {
    forEachBaseStation(nullptr, [&](libusb_device *dev, const QuiboBaseStation &station, int) {
      if (std::strcmp(station.path, id) != 0 && std::strcmp(station.serial, id) != 0) return true;
      if (libusb_open(dev, &devh) != 0) devh = nullptr;
      return false;
    });
  }
  return devh ? 0 : -1;
}

}  // namespace

int openCommunication() {
  int r = libusb_init(nullptr);
  if (r < 0) {
    std::fprintf(stderr, "libusb_init error %d\n", r);
    return r;
  }
  libusbReady = true;
  if (find_nrf_device() < 0) {
    std::fprintf(stderr, "Could not find/open device\n");
    return 0;
  }
  // A refused claim keeps the device open: later transfers report their own errors.
  r = libusb_claim_interface(devh, kInterface);
  if (r < 0) std::fprintf(stderr, "usb_claim_interface error %d\n", r);
  return 0;
}

void closeCommunication() {
  if (devh) {
    libusb_release_interface(devh, kInterface);
    libusb_close(devh);
    devh = nullptr;
  }
  if (libusbReady) {
    libusb_exit(nullptr);
    libusbReady = false;
  }
}

bool usb_is_open() { return devh != nullptr; }

int list_base_stations(QuiboBaseStation *stations, int max) {
  // A context of its own: listing works whether the link is up or not, from
  // any thread.
  libusb_context *ctx = nullptr;
  if (libusb_init(&ctx) < 0) return -1;
  const int found =
      forEachBaseStation(ctx, [&](libusb_device *, const QuiboBaseStation &station, int index) {
        if (index < max) stations[index] = station;
        return true;
      });
  libusb_exit(ctx);
  return found < 0 ? -1 : found;
}

int usb_send(unsigned char *buf, int len) {
  if (!devh) return LIBUSB_ERROR_NO_DEVICE;
  // Always the whole packet: len is only the least count that counts as sent.
  int transferred = 0;
  int r = libusb_bulk_transfer(devh, kEndpointOut, buf, kPacketBytes, &transferred, kTimeoutMs);
  if (r < 0) {
    std::fprintf(stderr, "bulk write error %d\n", r);
    return r;
  }
  if (transferred < len) {
    std::fprintf(stderr, "short write (%d)\n", transferred);
    return -1;
  }
  return 0;
}

int usb_receive(unsigned char *buf, int len) {
  if (!devh) return LIBUSB_ERROR_NO_DEVICE;
  int transferred = 0;
  int r = libusb_bulk_transfer(devh, kEndpointIn, buf, len, &transferred, kTimeoutMs);
  if (r < 0) {
    std::fprintf(stderr, "bulk read error %d\n", r);
    return r;
  }
  if (transferred < len) {
    std::fprintf(stderr, "short read (%d)\n", transferred);
    return -1;
  }
  return 0;
}
