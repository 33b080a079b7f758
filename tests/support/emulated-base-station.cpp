// The testbed around the emulated base station: its sysfs entry (what libusb
// enumerates), its device node, and umockdev's ioctl hook on that node.
#include "emulated-base-station.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "usbfs-device.h"

namespace quibo::test {

namespace {

constexpr const char *kDeviceNode = "/dev/bus/usb/001/002";

// In umockdev-record's format; 'N' makes the node that the hook serves.
// "descriptors" is what sysfs holds: the device descriptor, then
// configuration 1 with interface 0 (vendor class) and its bulk endpoints
// 0x01 and 0x81 of 64 bytes.
constexpr const char *kDeviceRecord =
    "P: /devices/usb1/1-1\n"
    "N: bus/usb/001/002\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_device\n"
    "E: DRIVER=usb\n"
    "E: DEVNAME=/dev/bus/usb/001/002\n"
    "E: BUSNUM=001\n"
    "E: DEVNUM=002\n"
    "E: PRODUCT=1915/101/100\n"
    "A: idVendor=1915\\n\n"
    "A: idProduct=0101\\n\n"
    "A: busnum=1\\n\n"
    "A: devnum=2\\n\n"
    "A: bConfigurationValue=1\\n\n"
    "A: bNumConfigurations=1\\n\n"
    "A: speed=12\\n\n"
    "H: descriptors="
    "120100020000004015190101000100000001"
    "0902200001010080320904000002ff000000"
    "0705010240000007058102400000\n";

// umockdev points the whole process at one testbed through $UMOCKDEV_DIR.
std::atomic<bool> testbedInUse{false};

gboolean onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer device) {
  return static_cast<UsbfsDevice *>(device)->handleIoctl(client) ? TRUE : FALSE;
}

void onClientConnected(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer device) {
  static_cast<UsbfsDevice *>(device)->clientOpened(client);
}

}  // namespace

BaseStationReply BaseStationReply::data(std::vector<std::uint8_t> bytes) {
  return {Kind::Data, std::move(bytes)};
}

BaseStationReply BaseStationReply::silence() { return {Kind::Silence, {}}; }

BaseStationReply BaseStationReply::failure() { return {Kind::Failure, {}}; }

struct EmulatedBaseStation::Testbed {
  explicit Testbed(bool plugged);
  Testbed(const Testbed &) = delete;
  Testbed &operator=(const Testbed &) = delete;
  ~Testbed();

  UMockdevTestbed *testbed = nullptr;
  UMockdevIoctlBase *handler = nullptr;
  UsbfsDevice device;
};

EmulatedBaseStation::Testbed::Testbed(bool plugged) {
  if (testbedInUse.exchange(true)) {
    throw std::logic_error("only one emulated base station may exist at a time");
  }
  testbed = umockdev_testbed_new();
  // The preload only answers the question once a testbed exists.
  if (!umockdev_in_mock_environment()) {
    g_object_unref(testbed);
    testbedInUse = false;
    throw std::runtime_error(
        "not under umockdev's preload: run through ctest, or with umockdev-wrapper");
  }
  if (!plugged) return;

  // The hook goes first, so the node answers as soon as libusb can see it.
  handler = umockdev_ioctl_base_new();
  g_signal_connect(handler, "handle-ioctl", G_CALLBACK(onIoctl), &device);
  g_signal_connect(handler, "client-connected", G_CALLBACK(onClientConnected), &device);
  GError *error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed, kDeviceNode, handler, &error) ||
      !umockdev_testbed_add_from_string(testbed, kDeviceRecord, &error)) {
    std::string message = error ? error->message : "unknown umockdev error";
    g_clear_error(&error);
    g_signal_handlers_disconnect_by_data(handler, &device);
    g_object_unref(handler);
    g_object_unref(testbed);
    testbedInUse = false;
    throw std::runtime_error("cannot set up the emulated base station: " + message);
  }
}

EmulatedBaseStation::Testbed::~Testbed() {
  if (handler) {
    g_signal_handlers_disconnect_by_data(handler, &device);
    umockdev_testbed_detach_ioctl(testbed, kDeviceNode, nullptr);
  }
  // The testbed's worker serves the handler, so it goes first.
  g_object_unref(testbed);
  if (handler) g_object_unref(handler);
  testbedInUse = false;
}

EmulatedBaseStation::EmulatedBaseStation(BaseStationResponder responder)
    : EmulatedBaseStation(std::make_unique<Testbed>(true)) {
  testbed_->device.setResponder(std::move(responder));
}

EmulatedBaseStation EmulatedBaseStation::unplugged() {
  return EmulatedBaseStation(std::make_unique<Testbed>(false));
}

EmulatedBaseStation::EmulatedBaseStation(std::unique_ptr<Testbed> testbed)
    : testbed_(std::move(testbed)) {}

EmulatedBaseStation::EmulatedBaseStation(EmulatedBaseStation &&) noexcept = default;

EmulatedBaseStation::~EmulatedBaseStation() = default;

void EmulatedBaseStation::setResponder(BaseStationResponder responder) {
  testbed_->device.setResponder(std::move(responder));
}

void EmulatedBaseStation::refuseClaims(int claimErrno) {
  testbed_->device.refuseClaims(claimErrno);
}

void EmulatedBaseStation::failWrites(int writeErrno) { testbed_->device.failWrites(writeErrno); }

BaseStationCounts EmulatedBaseStation::counts() const { return testbed_->device.counts(); }

bool EmulatedBaseStation::waitFor(const std::function<bool(const BaseStationCounts &)> &done,
                                  std::chrono::milliseconds bound) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done(counts())) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace quibo::test
