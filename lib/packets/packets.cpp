// Command slot and reply slot layouts.
#include "packets.h"

namespace {

// Offsets within a command slot.
enum : int {
  kRed = 0,
  kBlue = 1,
  kGreen = 2,
  kFirstFlags = 3,
  kRightSpeed = 4,
  kLeftSpeed = 5,
  kSmallLeds = 6,
  kSecondFlags = 7,
  kAddressHigh = 13,
  kAddressLow = 14,
};

}  // namespace

uint8_t speed(int8_t v) {
  if (v >= 0) return static_cast<uint8_t>(0x80 | v);
  // -128 has no 7-bit magnitude: it goes out as magnitude 0.
  return static_cast<uint8_t>((-static_cast<int>(v)) & 0x7F);
}

void buildCommandSlot(const RobotCommand &cmd, std::span<uint8_t, kCommandSlotBytes> slot) {
  for (uint8_t &b : slot) b = 0;
  slot[kFirstFlags] = cmd.firstFlags;
  slot[kAddressHigh] = static_cast<uint8_t>(cmd.address >> 8);
  slot[kAddressLow] = static_cast<uint8_t>(cmd.address);
  // A sleeping robot gets only its first flags byte and its address; the rest
  // stays in the table for when it wakes.
  if (cmd.sleepEnabled == 1) return;
  slot[kRed] = cmd.red;
  slot[kBlue] = cmd.blue;
  slot[kGreen] = cmd.green;
  slot[kRightSpeed] = speed(cmd.rightSpeed);
  slot[kLeftSpeed] = speed(cmd.leftSpeed);
  slot[kSmallLeds] = cmd.smallLeds;
  slot[kSecondFlags] = cmd.secondFlags;
}
