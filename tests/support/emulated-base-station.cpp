// The testbed around the emulated base stations: each one's sysfs entry (what
// libusb enumerates), its device node, and umockdev's ioctl hook on that node.
#include "emulated-base-station.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "usbfs-device.h"

namespace quibo::test {

namespace {

// In umockdev-record's format, for the device on port `port` of bus 1; 'N'
// makes the node that the hook serves. "descriptors" is what sysfs holds:
// the device descriptor (naming string 3 as its serial number, when it has
// one), then configuration 1 with interface 0 (vendor class) and its bulk
// endpoints 0x01 and 0x81 of 64 bytes.
std::string deviceRecord(int port, bool hasSerial) {
  const std::string devnum = std::to_string(port + 1);
  const std::string node = "bus/usb/001/" + std::string(3 - devnum.size(), '0') + devnum;
  return "P: /devices/usb1/1-" + std::to_string(port) + "\n" + "N: " + node +
         "\n"
         "E: SUBSYSTEM=usb\n"
         "E: DEVTYPE=usb_device\n"
         "E: DRIVER=usb\n"
         "E: DEVNAME=/dev/" +
         node +
         "\n"
         "E: BUSNUM=001\n"
         "E: DEVNUM=" +
         std::string(3 - devnum.size(), '0') + devnum +
         "\n"
         "E: PRODUCT=1915/101/100\n"
         "A: idVendor=1915\\n\n"
         "A: idProduct=0101\\n\n"
         "A: busnum=1\\n\n"
         "A: devnum=" +
         devnum +
         "\\n\n"
         "A: bConfigurationValue=1\\n\n"
         "A: bNumConfigurations=1\\n\n"
         "A: speed=12\\n\n"
         "H: descriptors="
         "12010002000000401519010100010000" +
         (hasSerial ? "03" : "00") +
         "01"
         "0902200001010080320904000002ff000000"
         "0705010240000007058102400000\n";
}

// umockdev points the whole process at one testbed through $UMOCKDEV_DIR.
std::atomic<bool> testbedInUse{false};

gboolean onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer device) {
  return static_cast<UsbfsDevice *>(device)->handleIoctl(client) ? TRUE : FALSE;
}

void onClientConnected(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer device) {
  static_cast<UsbfsDevice *>(device)->clientOpened(client);
}

[[noreturn]] void umockdevFailed(GError *&error) {
  std::string message = error ? error->message : "unknown umockdev error";
  g_clear_error(&error);
  throw std::runtime_error("cannot set up the emulated base station: " + message);
}

// One device of the testbed: its place in sysfs, its node with the hook on
// it, and what answers there.
struct Port {
  Port(int number, const std::string &serial)
      : sysPath("/sys/devices/usb1/1-" + std::to_string(number)),
        record(deviceRecord(number, !serial.empty())),
        device(serial) {
    const std::string devnum = std::to_string(number + 1);
    node = "/dev/bus/usb/001/" + std::string(3 - devnum.size(), '0') + devnum;
  }
  std::string sysPath, node, record;
  UsbfsDevice device;
  UMockdevIoctlBase *handler = nullptr;
  bool plugged = false;
};

}  // namespace

BaseStationReply BaseStationReply::data(std::vector<std::uint8_t> bytes) {
  return {Kind::Data, std::move(bytes)};
}

BaseStationReply BaseStationReply::silence() { return {Kind::Silence, {}}; }

BaseStationReply BaseStationReply::failure() { return {Kind::Failure, {}}; }

BaseStationResponder reportsInEverySlot() {
  return [](std::span<const std::uint8_t>) {
    std::vector<std::uint8_t> reply(64, 0);
    for (size_t k = 0; k < 4; ++k) reply[16 * k] = 3;
    return BaseStationReply::data(std::move(reply));
  };
}

struct EmulatedBaseStation::Testbed {
  explicit Testbed(std::vector<BaseStationDevice> devices);
  Testbed(const Testbed &) = delete;
  Testbed &operator=(const Testbed &) = delete;
  ~Testbed();

  void plug(Port &port);
  void unplug(Port &port);
  Port &at(int device) const;
  void tearDown();

  UMockdevTestbed *testbed = nullptr;
  std::mutex mutex;  // plugging and unplugging, one at a time
  std::vector<std::unique_ptr<Port>> ports;
};

EmulatedBaseStation::Testbed::Testbed(std::vector<BaseStationDevice> devices) {
  if (testbedInUse.exchange(true)) {
    throw std::logic_error("only one emulated base station may exist at a time");
  }
  testbed = umockdev_testbed_new();
  // The preload only answers the question once a testbed exists.
  if (!umockdev_in_mock_environment()) {
    tearDown();
    throw std::runtime_error(
        "not under umockdev's preload: run through ctest, or with umockdev-wrapper");
  }
  try {
    for (size_t k = 0; k < devices.size(); ++k) {
      ports.push_back(std::make_unique<Port>(static_cast<int>(k + 1), devices[k].serial));
      ports.back()->device.setResponder(std::move(devices[k].responder));
      if (devices[k].plugged) plug(*ports.back());
    }
  } catch (...) {
    tearDown();
    throw;
  }
}

void EmulatedBaseStation::Testbed::plug(Port &port) {
  if (port.plugged) return;
  GError *error = nullptr;
  // The hook goes first, so the node answers as soon as libusb can see it;
  // it stays on the node while the device is out.
  if (!port.handler) {
    port.handler = umockdev_ioctl_base_new();
    g_signal_connect(port.handler, "handle-ioctl", G_CALLBACK(onIoctl), &port.device);
    g_signal_connect(port.handler, "client-connected", G_CALLBACK(onClientConnected), &port.device);
    if (!umockdev_testbed_attach_ioctl(testbed, port.node.c_str(), port.handler, &error)) {
      umockdevFailed(error);
    }
  }
  port.device.reconnect();
  // Adding the device sends its "add" event.
  if (!umockdev_testbed_add_from_string(testbed, port.record.c_str(), &error)) {
    umockdevFailed(error);
  }
  port.plugged = true;
}

void EmulatedBaseStation::Testbed::unplug(Port &port) {
  if (!port.plugged) return;
  port.device.disconnect();
  // The event reads the device's sysfs entry: before it goes.
  umockdev_testbed_uevent(testbed, port.sysPath.c_str(), "remove");
  umockdev_testbed_remove_device(testbed, port.sysPath.c_str());
  port.plugged = false;
}

Port &EmulatedBaseStation::Testbed::at(int device) const {
  if (device < 0 || device >= static_cast<int>(ports.size())) {
    throw std::out_of_range("no emulated base station " + std::to_string(device));
  }
  return *ports[static_cast<size_t>(device)];
}

void EmulatedBaseStation::Testbed::tearDown() {
  for (auto &port : ports) {
    if (!port->handler) continue;
    g_signal_handlers_disconnect_by_data(port->handler, &port->device);
    umockdev_testbed_detach_ioctl(testbed, port->node.c_str(), nullptr);
  }
  // The testbed's worker serves the handlers, so it goes first.
  g_object_unref(testbed);
  for (auto &port : ports) {
    if (port->handler) g_object_unref(port->handler);
  }
  ports.clear();
  testbedInUse = false;
}

EmulatedBaseStation::Testbed::~Testbed() { tearDown(); }

EmulatedBaseStation::EmulatedBaseStation(BaseStationResponder responder)
    : EmulatedBaseStation(std::vector<BaseStationDevice>{{std::move(responder), "", true}}) {}

EmulatedBaseStation::EmulatedBaseStation(std::vector<BaseStationDevice> devices)
    : testbed_(std::make_unique<Testbed>(std::move(devices))) {}

EmulatedBaseStation EmulatedBaseStation::unplugged(BaseStationResponder responder) {
  return EmulatedBaseStation(std::vector<BaseStationDevice>{{std::move(responder), "", false}});
}

EmulatedBaseStation::EmulatedBaseStation(EmulatedBaseStation &&) noexcept = default;

EmulatedBaseStation::~EmulatedBaseStation() = default;

void EmulatedBaseStation::setResponder(BaseStationResponder responder, int device) {
  testbed_->at(device).device.setResponder(std::move(responder));
}

void EmulatedBaseStation::unplug(int device) {
  std::lock_guard lock(testbed_->mutex);
  testbed_->unplug(testbed_->at(device));
}

void EmulatedBaseStation::plug(int device) {
  std::lock_guard lock(testbed_->mutex);
  testbed_->plug(testbed_->at(device));
}

void EmulatedBaseStation::refuseClaims(int claimErrno, int device) {
  testbed_->at(device).device.refuseClaims(claimErrno);
}

void EmulatedBaseStation::failWrites(int writeErrno, int device) {
  testbed_->at(device).device.failWrites(writeErrno);
}

BaseStationCounts EmulatedBaseStation::counts(int device) const {
  return testbed_->at(device).device.counts();
}

bool EmulatedBaseStation::waitFor(const std::function<bool(const BaseStationCounts &)> &done,
                                  std::chrono::milliseconds bound, int device) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done(counts(device))) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace quibo::test
