// usbfs as the kernel answers it for one full-speed device with interface 0
// and two bulk endpoints, enough for libusb's bulk transfers and its reads
// of string descriptors.
#include "usbfs-device.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace quibo::test {

namespace {

constexpr unsigned char kEndpointOut = 0x01;
constexpr unsigned char kEndpointIn = 0x81;
constexpr unsigned kInterface = 0;
constexpr int kSetupBytes = 8;
constexpr unsigned kGetDescriptor = 6;
constexpr unsigned char kStringDescriptor = 3;
constexpr unsigned kSerialIndex = 3;  // as the device descriptor names it

// What libusb asks for on open; the set a current kernel reports.
constexpr guint32 kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                  USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

usbdevfs_urb *urbOf(UMockdevIoctlData *data) {
  return reinterpret_cast<usbdevfs_urb *>(data->data);
}

// The ioctl argument is a pointer into the client; this copies what it
// points to, and umockdev writes the copy back when the call completes.
UMockdevIoctlData *resolveArg(UMockdevIoctlClient *client, std::size_t length) {
  return umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, length, nullptr);
}

// The interface number that claim and release requests point to.
bool readInterfaceNumber(UMockdevIoctlClient *client, unsigned &interface) {
  UMockdevIoctlData *number = resolveArg(client, sizeof(unsigned));
  if (!number) return false;
  std::memcpy(&interface, number->data, sizeof interface);
  g_object_unref(number);
  return true;
}

void fail(UMockdevIoctlClient *client, int error) {
  umockdev_ioctl_client_complete(client, -1, error);
}

void succeed(UMockdevIoctlClient *client) { umockdev_ioctl_client_complete(client, 0, 0); }

}  // namespace

UsbfsDevice::~UsbfsDevice() {
  std::lock_guard lock(mutex_);
  for (Urb &urb : completed_) dropUrb(urb);
  for (Urb &urb : unanswered_) dropUrb(urb);
  for (UMockdevIoctlClient *client : clients_) g_object_unref(client);
}

void UsbfsDevice::dropUrb(Urb &urb) { g_clear_object(&urb.urb); }

bool UsbfsDevice::gone(UMockdevIoctlClient *client) {
  return !plugged_ ||
         std::find(disconnected_.begin(), disconnected_.end(), client) != disconnected_.end();
}

bool UsbfsDevice::answerGone(UMockdevIoctlClient *client, unsigned long request) {
  switch (request) {
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
      return reap(client, ENODEV);
    case USBDEVFS_DISCARDURB:
      fail(client, EINVAL);  // every transfer of it has completed already
      return true;
    default:
      fail(client, ENODEV);
      return true;
  }
}

void UsbfsDevice::disconnect() {
  std::lock_guard lock(mutex_);
  plugged_ = false;
  forgetClosedClients();
  for (UMockdevIoctlClient *client : clients_) {
    if (!gone(client)) disconnected_.push_back(client);
  }
  for (Urb &urb : unanswered_) {
    urbOf(urb.urb)->status = -ESHUTDOWN;
    completed_.push_back(urb);
  }
  unanswered_.clear();
  unreadReplies_.clear();
  holder_ = nullptr;
}

void UsbfsDevice::reconnect() {
  std::lock_guard lock(mutex_);
  plugged_ = true;
}

bool UsbfsDevice::handleIoctl(UMockdevIoctlClient *client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  bool isGone = false;
  {
    std::lock_guard lock(mutex_);
    isGone = gone(client);
  }
  if (isGone) return answerGone(client, request);
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData *caps = resolveArg(client, sizeof(guint32));
      if (!caps) {
        fail(client, EFAULT);
        return true;
      }
      std::memcpy(caps->data, &kCapabilities, sizeof kCapabilities);
      succeed(client);
      g_object_unref(caps);
      return true;
    }
    case USBDEVFS_CLAIMINTERFACE:
      return claim(client);
    case USBDEVFS_RELEASEINTERFACE:
      return release(client);
    case USBDEVFS_SUBMITURB:
      return submit(client);
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
      return reap(client, EAGAIN);
    case USBDEVFS_DISCARDURB:
      return discard(client);
    default:
      return false;  // umockdev answers ENOTTY, as for a request usbfs lacks
  }
}

bool UsbfsDevice::claim(UMockdevIoctlClient *client) {
  ++claims_;
  unsigned interface = 0;
  if (!readInterfaceNumber(client, interface)) {
    fail(client, EFAULT);
    return true;
  }
  if (interface != kInterface) {
    fail(client, ENOENT);
    return true;
  }
  if (int refusal = claimErrno_.load()) {
    fail(client, refusal);
    return true;
  }
  std::unique_lock lock(mutex_);
  forgetClosedClients();
  if (holder_ && holder_ != client) {
    lock.unlock();
    fail(client, EBUSY);
    return true;
  }
  // A new holder starts from a quiet device, whatever the last one left.
  if (holder_ != client) unreadReplies_.clear();
  holder_ = client;
  lock.unlock();
  succeed(client);
  return true;
}

bool UsbfsDevice::release(UMockdevIoctlClient *client) {
  ++releases_;
  unsigned interface = 0;
  if (!readInterfaceNumber(client, interface)) {
    fail(client, EFAULT);
    return true;
  }
  std::unique_lock lock(mutex_);
  if (interface != kInterface || holder_ != client) {
    lock.unlock();
    fail(client, EINVAL);
    return true;
  }
  holder_ = nullptr;
  lock.unlock();
  succeed(client);
  return true;
}

bool UsbfsDevice::submit(UMockdevIoctlClient *client) {
  UMockdevIoctlData *urbData = resolveArg(client, sizeof(usbdevfs_urb));
  if (!urbData) {
    fail(client, EFAULT);
    return true;
  }
  usbdevfs_urb *urb = urbOf(urbData);
  const bool out = urb->endpoint == kEndpointOut;
  const bool control = urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->endpoint == 0;
  if (control && urb->buffer_length >= kSetupBytes) {
    UMockdevIoctlData *buffer = umockdev_ioctl_data_resolve(
        urbData, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(urb->buffer_length), nullptr);
    if (!buffer) {
      g_object_unref(urbData);
      fail(client, EFAULT);
      return true;
    }
    urb = urbOf(urbData);
    answerControl(urb, buffer->data);
    {
      std::lock_guard lock(mutex_);
      completed_.push_back({client, urbData});
    }
    succeed(client);
    g_object_unref(buffer);
    return true;
  }
  if (urb->type != USBDEVFS_URB_TYPE_BULK || (!out && urb->endpoint != kEndpointIn) ||
      urb->buffer_length < 0) {
    g_object_unref(urbData);
    fail(client, ENOENT);
    return true;
  }
  ++(out ? outTransfers_ : inTransfers_);

  // Without a claim the kernel claims on first use, which fails the same way.
  bool ownClaim = false, otherClaim = false;
  {
    std::lock_guard lock(mutex_);
    ownClaim = holder_ == client;
    otherClaim = holder_ && !ownClaim;
  }
  const int refusal = ownClaim ? 0 : otherClaim ? EBUSY : claimErrno_.load();
  if (refusal) {
    g_object_unref(urbData);
    fail(client, refusal);
    return true;
  }

  UMockdevIoctlData *buffer = nullptr;
  if (urb->buffer_length > 0) {
    buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                         static_cast<gsize>(urb->buffer_length), nullptr);
    if (!buffer) {
      g_object_unref(urbData);
      fail(client, EFAULT);
      return true;
    }
  }
  urb = urbOf(urbData);  // resolving rewrote the buffer pointer to the local copy
  urb->actual_length = 0;
  urb->status = 0;

  if (out) {
    if (int failure = writeErrno_.load()) {
      urb->status = -failure;
    } else {
      acceptCommand(buffer ? buffer->data : nullptr, urb->buffer_length);
      urb->actual_length = urb->buffer_length;
    }
    std::lock_guard lock(mutex_);
    completed_.push_back({client, urbData});
  } else {
    answerRead({client, urbData});
  }
  // Completing writes the URB and its buffer back to the client, so every
  // answer known now is in place before libusb reaps it.
  succeed(client);
  if (buffer) g_object_unref(buffer);
  return true;
}

void UsbfsDevice::acceptCommand(const unsigned char *bytes, int length) {
  BaseStationReply reply;
  {
    std::lock_guard lock(responderMutex_);
    if (responder_) {
      reply = responder_(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(length)));
    }
  }
  if (reply.kind == BaseStationReply::Kind::Silence) return;
  std::lock_guard lock(mutex_);
  unreadReplies_.push_back(std::move(reply));
}

void UsbfsDevice::answerControl(usbdevfs_urb *urb, unsigned char *buffer) {
  urb->status = 0;
  urb->actual_length = 0;
  const unsigned requestType = buffer[0], request = buffer[1];
  const unsigned value = buffer[2] | (buffer[3] << 8u);
  const unsigned length = buffer[6] | (buffer[7] << 8u);
  std::vector<unsigned char> descriptor;
  if (requestType == 0x80 && request == kGetDescriptor && value >> 8 == kStringDescriptor) {
    if ((value & 0xFF) == 0) {
      descriptor = {4, kStringDescriptor, 0x09, 0x04};  // one language: US English
    } else if ((value & 0xFF) == kSerialIndex && !serial_.empty()) {
      descriptor = {static_cast<unsigned char>(2 + 2 * serial_.size()), kStringDescriptor};
      for (char c : serial_)
        descriptor.insert(descriptor.end(), {static_cast<unsigned char>(c), 0});
    }
  }
  if (descriptor.empty()) {
    urb->status = -EPIPE;  // a request the device does not answer stalls
    return;
  }
  const std::size_t room = static_cast<std::size_t>(urb->buffer_length - kSetupBytes);
  const std::size_t n = std::min({descriptor.size(), static_cast<std::size_t>(length), room});
  std::memcpy(buffer + kSetupBytes, descriptor.data(), n);
  urb->actual_length = static_cast<int>(n);
}

void UsbfsDevice::answerRead(Urb urb) {
  std::lock_guard lock(mutex_);
  // Unplugged while this URB was on its way in: it ends as those under way did.
  if (gone(urb.client)) {
    urbOf(urb.urb)->status = -ESHUTDOWN;
    completed_.push_back(urb);
    return;
  }
  if (unreadReplies_.empty()) {
    unanswered_.push_back(urb);
    return;
  }
  BaseStationReply reply = std::move(unreadReplies_.front());
  unreadReplies_.pop_front();
  usbdevfs_urb *request = urbOf(urb.urb);
  if (reply.kind == BaseStationReply::Kind::Failure) {
    request->status = -EPIPE;
  } else {
    const int length = std::min(static_cast<int>(reply.bytes.size()), request->buffer_length);
    if (length > 0)
      std::memcpy(request->buffer, reply.bytes.data(), static_cast<std::size_t>(length));
    request->actual_length = length;
    if (static_cast<int>(reply.bytes.size()) > request->buffer_length) request->status = -EOVERFLOW;
  }
  completed_.push_back(urb);
}

bool UsbfsDevice::reap(UMockdevIoctlClient *client, int whenNone) {
  std::unique_lock lock(mutex_);
  auto it = std::find_if(completed_.begin(), completed_.end(),
                         [client](const Urb &urb) { return urb.client == client; });
  if (it == completed_.end()) {
    lock.unlock();
    fail(client, whenNone);
    return true;
  }
  Urb urb = *it;
  completed_.erase(it);
  lock.unlock();

  // The argument is where the client wants the address of the reaped URB.
  UMockdevIoctlData *slot = resolveArg(client, sizeof(void *));
  if (!slot) {
    dropUrb(urb);
    fail(client, EFAULT);
    return true;
  }
  umockdev_ioctl_data_set_ptr(slot, 0, urb.urb);
  succeed(client);
  g_object_unref(slot);
  dropUrb(urb);
  return true;
}

bool UsbfsDevice::discard(UMockdevIoctlClient *client) {
  // DISCARDURB passes the URB's address itself, not a pointer to it.
  gulong address = 0;
  UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
  std::memcpy(&address, arg->data, sizeof address);

  std::unique_lock lock(mutex_);
  auto it = std::find_if(unanswered_.begin(), unanswered_.end(), [&](const Urb &urb) {
    return urb.client == client && urb.urb->client_addr == address;
  });
  if (it == unanswered_.end()) {
    lock.unlock();
    fail(client, EINVAL);  // libusb then takes it as already completed
    return true;
  }
  Urb urb = *it;
  unanswered_.erase(it);
  ++discards_;
  urbOf(urb.urb)->status = -ENOENT;
  completed_.push_back(urb);
  lock.unlock();
  succeed(client);
  return true;
}

void UsbfsDevice::clientOpened(UMockdevIoctlClient *client) {
  ++opens_;
  std::lock_guard lock(mutex_);
  forgetClosedClients();
  clients_.push_back(UMOCKDEV_IOCTL_CLIENT(g_object_ref(client)));
  // A node opened while unplugged (libusb may not have seen the removal
  // yet) answers like one opened before.
  if (!plugged_) disconnected_.push_back(client);
}

// umockdev signals no hang-up: a closed node shows only as a client that is
// no longer connected.
void UsbfsDevice::forgetClosedClients() {
  std::erase_if(clients_, [this](UMockdevIoctlClient *client) {
    if (umockdev_ioctl_client_get_connected(client)) return false;
    for (auto *queue : {&completed_, &unanswered_}) {
      for (Urb &urb : *queue) {
        if (urb.client == client) dropUrb(urb);
      }
      std::erase_if(*queue, [](const Urb &urb) { return urb.urb == nullptr; });
    }
    ++closes_;
    if (holder_ == client) holder_ = nullptr;
    std::erase(disconnected_, client);
    g_object_unref(client);
    return true;
  });
}

void UsbfsDevice::setResponder(BaseStationResponder responder) {
  std::lock_guard lock(responderMutex_);
  responder_ = std::move(responder);
}

BaseStationCounts UsbfsDevice::counts() {
  {
    std::lock_guard lock(mutex_);
    forgetClosedClients();
  }
  return {opens_.load(),        closes_.load(),      claims_.load(),  releases_.load(),
          outTransfers_.load(), inTransfers_.load(), discards_.load()};
}

}  // namespace quibo::test
