// The base-station transport over libusb-1.0: the only file that talks to
// the hardware. 64-byte bulk transfers on interface 0, endpoints 0x01/0x81.
#include <cstdint>
#include <cstdio>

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

int find_nrf_device() {
  devh = libusb_open_device_with_vid_pid(nullptr, kVendorId, kProductId);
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
