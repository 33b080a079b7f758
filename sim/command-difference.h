// Where a command packet differs from a recorded one, field by field as a
// robot reads it: for the replay's one line about the first difference.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "radio-format.h"

namespace sim {

struct CommandDifference {
  int slot;           // 0..3, or -1 outside the slots (the lead byte, bytes 61..63)
  std::string field;  // e.g. "left speed", "address", "byte 9"
  long recorded, now;
};

// The first field that differs, in packet order (the lead byte, then slot by
// slot its address, wheel speeds, LEDs and flags, then any other byte of the
// slot, then bytes 61..63), or nothing when the packets are the same.
std::optional<CommandDifference> firstDifference(std::span<const uint8_t, kPacketBytes> recorded,
                                                 std::span<const uint8_t, kPacketBytes> now);

}  // namespace sim
