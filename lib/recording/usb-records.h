// The records of a recording's file, as Linux's usbmon gives them in its
// memory-mapped form (pcap link type 220, LINKTYPE_USB_LINUX_MMAPPED): a
// 64-byte header, then the data. Pure functions; docs/recording.md lists
// every record the library writes.
#pragma once

#include <cstdint>

#include "packets.h"

inline constexpr int kUsbLinkType = 220;
inline constexpr int kUsbHeaderBytes = 64;
// The longest record: a header and a descriptor of 255 bytes.
inline constexpr int kMaxUsbRecordBytes = kUsbHeaderBytes + 255;
// Where the recording puts the base station: bus 1, device 2.
inline constexpr uint16_t kRecordedBus = 1;
inline constexpr uint8_t kRecordedDevice = 2;
inline constexpr uint16_t kBaseStationVendor = 0x1915;
inline constexpr uint16_t kBaseStationProduct = 0x0101;

// usbmon's URB statuses: Linux's error numbers, negative, whatever system
// the recording is written or read on.
namespace urb {
inline constexpr int32_t kInProgress = -115;  // -EINPROGRESS: a submission
inline constexpr int32_t kTimedOut = -110;    // -ETIMEDOUT
inline constexpr int32_t kStall = -32;        // -EPIPE
inline constexpr int32_t kOverflow = -75;     // -EOVERFLOW
inline constexpr int32_t kNoDevice = -19;     // -ENODEV
inline constexpr int32_t kShutDown = -108;    // -ESHUTDOWN: the device going
inline constexpr int32_t kCancelled = -2;     // -ENOENT: unlinked
inline constexpr int32_t kReset = -104;       // -ECONNRESET: unlinked asynchronously
inline constexpr int32_t kShort = -121;       // -EREMOTEIO: fewer bytes than asked for
inline constexpr int32_t kProtocol = -71;     // -EPROTO
}  // namespace urb

struct UsbRecord {
  uint8_t bytes[kMaxUsbRecordBytes];
  uint32_t length;
};

// The URB status that Linux would give for the transport's result of a
// receive: 0, -ETIMEDOUT, -EPIPE, -EOVERFLOW, -ENODEV, -ENOENT (cancelled),
// -EREMOTEIO (short: fewer bytes than asked for), else -EPROTO.
int32_t urbStatusOfReceive(int receiveResult);

// The submission of a command packet to bulk endpoint 0x01, its 64 bytes.
void commandSubmission(const uint8_t (&packet)[kPacketBytes], uint64_t wallUs, UsbRecord &out);
// The completion of a receive from bulk endpoint 0x81: the reply's 64 bytes
// when it worked, no data (and the status) when it did not.
void replyCompletion(const uint8_t (&packet)[kPacketBytes], int receiveResult, uint64_t wallUs,
                     UsbRecord &out);

// What a recording says of itself at its start and at each start of the
// link: a GET_DESCRIPTOR exchange of the device descriptor (1915:0101), one
// of string descriptor 1 with the library's version, and one per string
// descriptor 2, 3... with the robots in use (the addresses as the list holds
// them). Fills records in order and returns how many.
inline constexpr int kMaxRobotStrings = 16;  // 100 addresses of 11 characters fit in 13
inline constexpr int kMaxDescriptorRecords = 2 * (2 + kMaxRobotStrings);
int describeLink(const char *version, const int32_t *addresses, int robots, uint64_t wallUs,
                 UsbRecord (&records)[kMaxDescriptorRecords]);
