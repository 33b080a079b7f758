// Device events from the kernel's uevent socket: a USB device added shows
// as "ACTION=add" and "SUBSYSTEM=usb" among the event's properties, in the
// kernel's form and in udev's alike.
#include "device-events.h"

#if defined(__linux__)
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// The kernel's events, and udev's once it has made the device's node (and
// given it its permissions): whichever comes first is tried, the second
// tries again.
constexpr uint32_t kKernelEvents = 1;
constexpr uint32_t kUdevEvents = 2;

bool holds(const char *event, size_t length, const char *property) {
  return memmem(event, length, property, std::strlen(property) + 1) != nullptr;
}

}  // namespace

int openDeviceEventWatch() {
  const int watch =
      socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (watch < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = kKernelEvents | kUdevEvents;
  if (bind(watch, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(watch);
    return -1;
  }
  return watch;
}

void closeDeviceEventWatch(int watch) {
  if (watch >= 0) close(watch);
}

bool usbDeviceAdded(int watch, uint64_t us) {
  pollfd p{watch, POLLIN, 0};
  const int ms = static_cast<int>((us + 999) / 1000);
  if (poll(&p, 1, ms) <= 0) return false;
  bool added = false;
  char event[8192];
  for (;;) {
    // The NUL-separated properties: a terminating NUL makes the last one whole.
    const ssize_t n = recv(watch, event, sizeof event - 1, MSG_DONTWAIT);
    if (n <= 0) return added;
    event[n] = '\0';
    const size_t length = static_cast<size_t>(n) + 1;
    if (holds(event, length, "ACTION=add") && holds(event, length, "SUBSYSTEM=usb")) added = true;
  }
}

#else

int openDeviceEventWatch() { return -1; }
void closeDeviceEventWatch(int) {}
bool usbDeviceAdded(int, uint64_t) { return false; }

#endif
