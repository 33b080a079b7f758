// Two command packets compared as the robots would read them.
#include "command-difference.h"

#include <utility>
#include <vector>

namespace sim {

namespace {

// Finds where two command packets first part, naming the decoded field where it can. fieldsOf
// flattens a decoded slot into name and value pairs in one fixed order, and firstDifference walks
// the two lists by index, so this order decides which of several differences is reported. Raw
// bytes are compared only once a slot's decoded fields agree, and the bytes behind the slots come
// last.
std::vector<std::pair<const char *, long>> fieldsOf(const Command &c) {
  return {{"address", c.address},
          {"left speed", c.leftSpeed},
          {"right speed", c.rightSpeed},
          {"red", c.red},
          {"green", c.green},
          {"blue", c.blue},
          {"small LEDs", c.smallLeds},
          {"first flags", c.firstFlags},
          {"second flags", c.secondFlags}};
}

}  // namespace

std::optional<CommandDifference> firstDifference(std::span<const uint8_t, kPacketBytes> recorded,
                                                 std::span<const uint8_t, kPacketBytes> now) {
  if (recorded[0] != now[0]) return CommandDifference{-1, "lead byte", recorded[0], now[0]};
  for (int k = 0; k < kSlotsPerPacket; ++k) {
    const auto was = recorded.subspan(commandSlotStart(k)).first<kCommandSlotBytes>();
    const auto is = now.subspan(commandSlotStart(k)).first<kCommandSlotBytes>();
    const auto wasFields = fieldsOf(readCommandSlot(was));
    const auto isFields = fieldsOf(readCommandSlot(is));
    // Both lists come from fieldsOf, so they have the same length and the same name at each index.
    for (size_t f = 0; f < wasFields.size(); ++f) {
      if (wasFields[f].second != isFields[f].second) {
        return CommandDifference{k, wasFields[f].first, wasFields[f].second, isFields[f].second};
      }
    }
    // The same to the robot, and yet not the same bytes (-128 and 0 share a
    // speed, the reserved bytes 8..12).
    for (int b = 0; b < kCommandSlotBytes; ++b) {
      if (was[b] != is[b]) return CommandDifference{k, "byte " + std::to_string(b), was[b], is[b]};
    }
  }
  // With four slots the start is 1 + 15 * 4 = 61, so this covers bytes 61 to 63.
  for (int b = commandSlotStart(kSlotsPerPacket); b < kPacketBytes; ++b) {
    if (recorded[b] != now[b]) {
      return CommandDifference{-1, "byte " + std::to_string(b), recorded[b], now[b]};
    }
  }
  return std::nullopt;
}

}  // namespace sim
