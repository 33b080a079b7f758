// A recording read back with libpcap, record by record: its usbmon header as
// libpcap's own <pcap/usb.h> lays it out (not as the library writes it), its
// data, and the exchanges it holds; for the tests of what the library writes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace recorded {

struct Record {
  int frame;        // from 1, as Wireshark numbers them
  uint64_t pcapUs;  // the pcap record's own time stamp
  uint64_t usbUs;   // the usbmon header's
  char event;       // 'S' submission, 'C' completion
  int transfer;     // 2 control, 3 bulk
  int endpoint;     // with the direction bit 0x80
  int device, bus;
  int status;
  uint32_t urbLength;
  uint32_t transferFlags;
  bool setupPresent;
  uint8_t setup[8];
  std::vector<uint8_t> data;
};

struct File {
  int linkType = -1;
  std::vector<Record> records;
};

// False with error when libpcap cannot read it.
bool read(const std::string &path, File &file, std::string &error);

// One exchange as the file holds it: the command packet's submission and the
// reply's completion that follows it.
struct Exchange {
  int commandFrame;
  std::array<uint8_t, 64> command;
  int replyStatus;
  std::vector<uint8_t> reply;  // empty when the receive failed
  uint64_t submittedUs, completedUs;
};
std::vector<Exchange> exchanges(const File &file);

// The text of every string descriptor that the file's GET_DESCRIPTOR answers
// carry, in order.
std::vector<std::string> descriptorStrings(const File &file);

}  // namespace recorded
