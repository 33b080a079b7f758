// The records as usbmon lays them out, read with libpcap's own definition of
// the header (<pcap/usb.h>), not the library's offsets.
#include <gtest/gtest.h>
#include <pcap/usb.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "usb-records.h"

namespace {

// Builds records in memory with commandSubmission, replyCompletion and describeLink, and compares
// them field by field with libpcap's header struct. headerOf and dataOf split a record at the
// header's end, and stringOf goes on from there to a descriptor's text. The tests share one fixed
// wall time, so the stamps can be foretold. No file and no link is involved.
constexpr uint64_t kWallUs = 1700000000123456;

// Copied out instead of cast, so that the record's bytes need no particular alignment. The length
// check only reports; it does not stop the copy.
pcap_usb_header_mmapped headerOf(const UsbRecord &r) {
  pcap_usb_header_mmapped h{};
  EXPECT_GE(r.length, sizeof h);
  std::memcpy(&h, r.bytes, sizeof h);
  return h;
}

std::vector<uint8_t> dataOf(const UsbRecord &r) {
  return std::vector<uint8_t>(r.bytes + kUsbHeaderBytes, r.bytes + r.length);
}

TEST(UsbRecords, TheHeaderIsUsbmonsOwn) { EXPECT_EQ(sizeof(pcap_usb_header_mmapped), 64u); }

TEST(UsbRecords, ACommandPacketIsABulkOutSubmissionWithItsBytes) {
  uint8_t packet[kPacketBytes];
  // Gives 64 different bytes, 0x27 to 0x66, so data that is shifted or cut shows in the
  // comparison.
  for (int i = 0; i < kPacketBytes; ++i) packet[i] = static_cast<uint8_t>(0x27 + i);
  UsbRecord r;
  commandSubmission(packet, kWallUs, r);
  const pcap_usb_header_mmapped h = headerOf(r);
  EXPECT_EQ(h.event_type, 'S');
  EXPECT_EQ(h.transfer_type, 3) << "bulk";
  EXPECT_EQ(h.endpoint_number, 0x01);
  EXPECT_EQ(h.device_address, kRecordedDevice);
  EXPECT_EQ(h.bus_id, kRecordedBus);
  EXPECT_EQ(h.setup_flag, '-') << "no setup packet";
  EXPECT_EQ(h.data_flag, 0) << "data present";
  // kWallUs split at the second: 1700000000123456 microseconds are 1700000000 s and 123456 over.
  EXPECT_EQ(h.ts_sec, 1700000000);
  EXPECT_EQ(h.ts_usec, 123456);
  // A submission has no outcome yet, and Linux shows that as -EINPROGRESS.
  EXPECT_EQ(h.status, -EINPROGRESS);
  EXPECT_EQ(h.urb_len, 64u);
  EXPECT_EQ(h.data_len, 64u);
  EXPECT_EQ(dataOf(r), std::vector<uint8_t>(packet, packet + kPacketBytes));
}

struct Receive {
  const char *name;
  int result;  // the transport's
  int status;  // usbmon's
};

void PrintTo(const Receive &c, std::ostream *os) { *os << c.name; }

class ReplyRecord : public testing::TestWithParam<Receive> {};

// The buffer is filled in each case, failed ones included, so a record that copied it without
// looking at the result would carry data where none came.
TEST_P(ReplyRecord, IsABulkInCompletionWithLinuxsStatus) {
  uint8_t packet[kPacketBytes];
  for (int i = 0; i < kPacketBytes; ++i) packet[i] = static_cast<uint8_t>(3 + i);
  UsbRecord r;
  replyCompletion(packet, GetParam().result, kWallUs, r);
  const pcap_usb_header_mmapped h = headerOf(r);
  EXPECT_EQ(h.event_type, 'C');
  EXPECT_EQ(h.transfer_type, 3);
  EXPECT_EQ(h.endpoint_number, 0x81);
  EXPECT_EQ(h.status, GetParam().status);
  EXPECT_EQ(h.xfer_flags & 0x200, 0x200u) << "URB_DIR_IN";
  const bool worked = GetParam().status == 0;
  EXPECT_EQ(h.urb_len, worked ? 64u : 0u) << "the bytes that came";
  EXPECT_EQ(h.data_len, worked ? 64u : 0u);
  EXPECT_EQ(dataOf(r), worked ? std::vector<uint8_t>(packet, packet + 64) : std::vector<uint8_t>{});
}

// The results are libusb's error codes and the statuses Linux's negative errno values: a timeout
// is -7 to the first and -ETIMEDOUT to the second. The last case stands for results with no status
// of their own, which become -EPROTO.
INSTANTIATE_TEST_SUITE_P(
    EachEnding, ReplyRecord,
    testing::Values(Receive{"Received", 0, 0}, Receive{"TimedOut", -7, -ETIMEDOUT},
                    Receive{"Stalled", -9, -EPIPE}, Receive{"Overflowed", -8, -EOVERFLOW},
                    Receive{"DeviceGone", -4, -ENODEV}, Receive{"CancelledByTheStop", -10, -ENOENT},
                    Receive{"Short", -1, -EREMOTEIO}, Receive{"OtherError", -12, -EPROTO}),
    [](const auto &p) { return std::string(p.param.name); });

// The text of a string descriptor's answer.
std::string stringOf(const UsbRecord &r) {
  const std::vector<uint8_t> d = dataOf(r);
  EXPECT_GE(d.size(), 2u);
  // bLength counts its own two leading bytes and two for each character: "ab" takes 6.
  EXPECT_EQ(d[0], d.size()) << "bLength";
  EXPECT_EQ(d[1], 3) << "a string descriptor";
  std::string text;
  for (size_t i = 2; i + 1 < d.size(); i += 2) {
    EXPECT_EQ(d[i + 1], 0) << "UTF-16LE of ASCII";
    text += static_cast<char>(d[i]);
  }
  return text;
}

TEST(UsbRecords, TheLinkIsDescribedAsGetDescriptorExchanges) {
  const int32_t robots[] = {11, 22, 33, 44};
  UsbRecord records[kMaxDescriptorRecords];
  const int n = describeLink("1.2.3", robots, 4, kWallUs, records);
  // Three descriptors, each a submission followed by its completion; even indexes below are
  // requests, odd ones answers.
  ASSERT_EQ(n, 6);
  for (int k = 0; k < n; ++k) {
    const pcap_usb_header_mmapped h = headerOf(records[k]);
    SCOPED_TRACE(k);
    EXPECT_EQ(h.transfer_type, 2) << "control";
    EXPECT_EQ(h.endpoint_number, 0x80);
    EXPECT_EQ(h.device_address, kRecordedDevice) << "the same device as the bulk records";
    EXPECT_EQ(h.event_type, k % 2 == 0 ? 'S' : 'C');
    if (k % 2 == 0) {
      EXPECT_EQ(h.setup_flag, 0) << "setup present";
      EXPECT_EQ(h.s.setup.bmRequestType, 0x80);
      EXPECT_EQ(h.s.setup.bRequest, 6) << "GET_DESCRIPTOR";
    }
  }
  const pcap_usb_header_mmapped device = headerOf(records[0]);
  // wValue holds the descriptor's type in the high byte and its index in the low one: 0x0100 is
  // type 1, index 0, and 0x0301 is type 3, index 1.
  EXPECT_EQ(device.s.setup.wValue, 0x0100) << "device descriptor";
  const std::vector<uint8_t> d = dataOf(records[1]);
  ASSERT_EQ(d.size(), 18u);
  // Little-endian, and the shift binds before the or: 0x15 and 0x19 give 0x15 | 0x1900 = 0x1915.
  EXPECT_EQ(d[8] | d[9] << 8, 0x1915) << "idVendor";
  EXPECT_EQ(d[10] | d[11] << 8, 0x0101) << "idProduct";
  EXPECT_EQ(headerOf(records[2]).s.setup.wValue, 0x0301) << "string 1";
  EXPECT_EQ(stringOf(records[3]), "quibolink 1.2.3");
  EXPECT_EQ(headerOf(records[4]).s.setup.wValue, 0x0302) << "string 2";
  EXPECT_EQ(stringOf(records[5]), "robots in use (4): 11 22 33 44");
}

TEST(UsbRecords, AHundredLongAddressesGoOverSeveralStrings) {
  int32_t robots[100];
  std::string all;
  for (int i = 0; i < 100; ++i) {
    // Eleven characters each and still within int32_t, down to -2000000099. With its space an
    // address takes 12, so a string of 126 holds at most eight after its lead.
    robots[i] = -2000000000 - i;
    all += " " + std::to_string(robots[i]);
  }
  UsbRecord records[kMaxDescriptorRecords];
  const int n = describeLink("1.0.0", robots, 100, kWallUs, records);
  ASSERT_GT(n, 6);
  std::string told;
  // Record 5 is the answer with the first robots string; steps of two pass over the requests
  // between the answers.
  for (int k = 5; k < n; k += 2) {
    const std::string text = stringOf(records[k]);
    // bLength is one byte, at most 255: less the two leading bytes, that leaves room for 126
    // two-byte characters.
    EXPECT_LE(text.size(), 126u) << "what one string descriptor holds";
    const std::string lead = k == 5 ? "robots in use (100):" : "robots in use, continued:";
    ASSERT_EQ(text.rfind(lead, 0), 0u) << text;
    // Each address brings its leading space, so the pieces join into the same text as all without
    // a separator.
    told += text.substr(lead.size());
  }
  EXPECT_EQ(told, all) << "every address once, in order";
}

TEST(UsbRecords, NoRobotsIsSaid) {
  UsbRecord records[kMaxDescriptorRecords];
  // A count of 0 goes with a null pointer, and the robots string is still written, so a reader can
  // tell "none" from "not said".
  ASSERT_EQ(describeLink("1.0.0", nullptr, 0, kWallUs, records), 6);
  EXPECT_EQ(stringOf(records[5]), "robots in use (0):");
}

}  // namespace
