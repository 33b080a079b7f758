// A recording as tshark shows it with the quibolink dissector: tshark's
// PDML output, frame by frame, each quibolink packet slot by slot. For the
// tests that hold the dissector against the library's own decoding.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dissected {

struct Field {
  std::string name;      // e.g. "quibolink.proximity"
  std::string show;      // its value as tshark shows it
  std::string showname;  // its line, e.g. "Proximity 4: 49"
};

struct Slot {
  int slot = -1;
  std::vector<Field> fields;

  // The first field of this name as a whole number.
  std::optional<long> number(const std::string &name) const;
  // The field of this name whose line names this sensor ("Proximity 4: 49").
  std::optional<long> sensor(const std::string &name, int sensor) const;
};

struct Frame {
  int number = 0;
  std::string protocols;   // frame.protocols, e.g. "usb:quibolink"
  std::vector<Field> usb;  // the USB dissector's fields
  bool decoded = false;    // the quibolink dissector took it
  bool command = false;    // a command packet (else a reply packet)
  std::vector<Slot> slots;

  // The first USB field of this name.
  std::optional<std::string> usbField(const std::string &name) const;
};

// Runs tshark (the build's QUIBO_TSHARK) on the file with the dissector
// (QUIBO_DISSECTOR); false with error (tshark's own words) on failure.
bool dissect(const std::string &pcap, std::vector<Frame> &frames, std::string &error);

}  // namespace dissected
