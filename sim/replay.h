// A recording of the link played back as the simulated base station
// (QUIBO_SIM_REPLAY): its replies, exchange by exchange, for the commands the
// program sends now, and the first of those commands that differs from the
// recorded one. docs/simulator.md describes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "radio-format.h"

namespace sim {

// A recorded reply: usbmon's status (0, or a negative errno such as
// -ETIMEDOUT) and the bytes that came.
struct RecordedReply {
  int status = 0;
  int length = 0;
  uint8_t bytes[kPacketBytes] = {};
};

struct RecordedExchange {
  int number = 0;  // within the run, from 1
  int frame = 0;   // of its command packet in the file, from 1, as Wireshark counts
  uint8_t command[kPacketBytes] = {};
  RecordedReply reply;
};

class Replay {
 public:
  virtual ~Replay() = default;
  // The next exchange of the run, or nothing at its end.
  virtual std::optional<RecordedExchange> next() = 0;
};

// The run'th run of the link in the recording at path (from 0): each start of
// the link that recorded the file began one, with its description (a
// GET_DESCRIPTOR of the device), and a capture without any is one run.
// Null, with error, when the file cannot be read or has no such run. Pcap
// and pcapng, usbmon's link types 220 and 189.
std::unique_ptr<Replay> openReplay(const std::string &path, int run, std::string &error);

}  // namespace sim
