// usbmon's memory-mapped records, field by field, in the byte order of the
// machine (as libpcap writes the file's own header): the order Wireshark
// reads from the file's magic number.
#include "usb-records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// usbmon's event and transfer types, and its flag for "no setup packet".
constexpr uint8_t kSubmission = 'S';
constexpr uint8_t kCompletion = 'C';
constexpr uint8_t kControl = 2;
constexpr uint8_t kBulk = 3;
constexpr uint8_t kNoSetup = '-';
constexpr uint8_t kDataPresent = 0;
constexpr uint8_t kDataToCome = '<';
constexpr uint32_t kUrbDirectionIn = 0x200;  // URB_DIR_IN in the transfer flags
constexpr uint8_t kEndpointOut = 0x01;
constexpr uint8_t kEndpointIn = 0x81;
constexpr uint8_t kControlIn = 0x80;
// One URB id per transfer the recording shows, as a driver reuses its URBs.
constexpr uint64_t kCommandUrb = 1, kReplyUrb = 2, kControlUrb = 3;

// libusb's codes, as the transports return them.
constexpr int kErrorShort = -1;  // the transport's "fewer bytes than asked for"
constexpr int kErrorNoDevice = -4;
constexpr int kErrorTimeout = -7;
constexpr int kErrorOverflow = -8;
constexpr int kErrorPipe = -9;
constexpr int kErrorInterrupted = -10;

struct Header {
  uint64_t urb;
  uint8_t event, transfer, endpoint;
  uint8_t setupFlag = kNoSetup, dataFlag = kDataPresent;
  uint8_t setup[8] = {};
  int32_t status;
  uint32_t urbLength, dataLength;
  uint32_t transferFlags = 0;
};

template <class T>
void put(uint8_t *at, T value) {
  std::memcpy(at, &value, sizeof value);
}

void writeRecord(const Header &h, uint64_t wallUs, const uint8_t *data, UsbRecord &out) {
  uint8_t *b = out.bytes;
  std::memset(b, 0, kUsbHeaderBytes);
  put(b + 0, h.urb);
  b[8] = h.event;
  b[9] = h.transfer;
  b[10] = h.endpoint;
  b[11] = kRecordedDevice;
  put(b + 12, kRecordedBus);
  b[14] = h.setupFlag;
  b[15] = h.dataFlag;
  put(b + 16, static_cast<int64_t>(wallUs / 1000000));
  put(b + 24, static_cast<int32_t>(wallUs % 1000000));
  put(b + 28, h.status);
  put(b + 32, h.urbLength);
  put(b + 36, h.dataLength);
  std::memcpy(b + 40, h.setup, sizeof h.setup);
  // interval (48), start frame (52): 0 for bulk and control
  put(b + 56, h.transferFlags);
  // ISO descriptors (60): none
  if (h.dataLength > 0) std::memcpy(b + kUsbHeaderBytes, data, h.dataLength);
  out.length = kUsbHeaderBytes + h.dataLength;
}

// GET_DESCRIPTOR of type `type`, index `index`: the request and its answer.
void descriptorExchange(uint8_t type, uint8_t index, const uint8_t *descriptor, uint8_t length,
                        uint64_t wallUs, UsbRecord *records) {
  constexpr uint16_t kEnglish = 0x0409;
  const uint16_t language = type == 3 ? kEnglish : 0;
  const uint16_t asked = type == 1 ? 18 : 255;
  Header request{.urb = kControlUrb,
                 .event = kSubmission,
                 .transfer = kControl,
                 .endpoint = kControlIn,
                 .setupFlag = 0,
                 .dataFlag = kDataToCome,
                 .setup = {0x80, 0x06, index, type, static_cast<uint8_t>(language),
                           static_cast<uint8_t>(language >> 8), static_cast<uint8_t>(asked),
                           static_cast<uint8_t>(asked >> 8)},
                 .status = urb::kInProgress,
                 .urbLength = asked,
                 .dataLength = 0,
                 .transferFlags = kUrbDirectionIn};
  writeRecord(request, wallUs, descriptor, records[0]);  // no data: it is asked for
  Header answer{.urb = kControlUrb,
                .event = kCompletion,
                .transfer = kControl,
                .endpoint = kControlIn,
                .status = 0,
                .urbLength = length,
                .dataLength = length,
                .transferFlags = kUrbDirectionIn};
  writeRecord(answer, wallUs, descriptor, records[1]);
}

// A string descriptor of ASCII text, cut to what one descriptor holds.
uint8_t stringDescriptor(const char *text, uint8_t (&out)[255]) {
  constexpr size_t kMaxCharacters = (255 - 2) / 2;
  const size_t n = std::min(std::strlen(text), kMaxCharacters);
  out[0] = static_cast<uint8_t>(2 + 2 * n);
  out[1] = 3;
  for (size_t i = 0; i < n; ++i) {
    out[2 + 2 * i] = static_cast<uint8_t>(text[i]);  // UTF-16LE
    out[3 + 2 * i] = 0;
  }
  return out[0];
}

}  // namespace

int32_t urbStatusOfReceive(int receiveResult) {
  switch (receiveResult) {
    case 0:
      return 0;
    case kErrorShort:
      return urb::kShort;
    case kErrorNoDevice:
      return urb::kNoDevice;
    case kErrorTimeout:
      return urb::kTimedOut;
    case kErrorOverflow:
      return urb::kOverflow;
    case kErrorPipe:
      return urb::kStall;
    case kErrorInterrupted:
      return urb::kCancelled;
    default:
      return receiveResult > 0 ? 0 : urb::kProtocol;
  }
}

void commandSubmission(const uint8_t (&packet)[kPacketBytes], uint64_t wallUs, UsbRecord &out) {
  const Header h{.urb = kCommandUrb,
                 .event = kSubmission,
                 .transfer = kBulk,
                 .endpoint = kEndpointOut,
                 .status = urb::kInProgress,
                 .urbLength = kPacketBytes,
                 .dataLength = kPacketBytes};
  writeRecord(h, wallUs, packet, out);
}

void replyCompletion(const uint8_t (&packet)[kPacketBytes], int receiveResult, uint64_t wallUs,
                     UsbRecord &out) {
  const int32_t status = urbStatusOfReceive(receiveResult);
  const uint32_t length = status == 0 ? kPacketBytes : 0;
  const Header h{.urb = kReplyUrb,
                 .event = kCompletion,
                 .transfer = kBulk,
                 .endpoint = kEndpointIn,
                 .status = status,
                 .urbLength = length,
                 .dataLength = length,
                 .transferFlags = kUrbDirectionIn};
  writeRecord(h, wallUs, packet, out);
}

int describeLink(const char *version, const int32_t *addresses, int robots, uint64_t wallUs,
                 UsbRecord (&records)[kMaxDescriptorRecords]) {
  // bcdUSB 2.00, no class of its own, 64-byte control packets, bcdDevice
  // 1.00, no string indices (its strings here are the library's), one
  // configuration; the two ids low byte first.
  uint8_t device[18] = {18, 1, 0x00, 0x02, 0, 0, 0, 64};
  device[8] = kBaseStationVendor & 0xFF;
  device[9] = kBaseStationVendor >> 8;
  device[10] = kBaseStationProduct & 0xFF;
  device[11] = kBaseStationProduct >> 8;
  device[13] = 0x01;
  device[17] = 1;
  int n = 0;
  descriptorExchange(1, 0, device, sizeof device, wallUs, &records[n]);
  n += 2;
  uint8_t string[255];
  char text[128];
  std::snprintf(text, sizeof text, "quibolink %s", version);
  descriptorExchange(3, 1, string, stringDescriptor(text, string), wallUs, &records[n]);
  n += 2;
  // The addresses, as many to a string as fit, the first string with the count.
  constexpr size_t kMaxCharacters = (255 - 2) / 2;
  int next = 0;
  for (int s = 0; s < kMaxRobotStrings && (s == 0 || next < robots); ++s) {
    int used = s == 0 ? std::snprintf(text, sizeof text, "robots in use (%d):", robots)
                      : std::snprintf(text, sizeof text, "robots in use, continued:");
    for (; next < robots; ++next) {
      char word[16];
      const int w = std::snprintf(word, sizeof word, " %d", addresses[next]);
      if (static_cast<size_t>(used + w) > kMaxCharacters) break;
      std::memcpy(text + used, word, static_cast<size_t>(w) + 1);
      used += w;
    }
    descriptorExchange(3, static_cast<uint8_t>(2 + s), string, stringDescriptor(text, string),
                       wallUs, &records[n]);
    n += 2;
  }
  return n;
}
