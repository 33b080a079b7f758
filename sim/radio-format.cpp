// Command slot in, reply slot out, byte by byte as docs/protocol.md gives them.
#include "radio-format.h"

#include <algorithm>

namespace sim {

namespace {

// Decodes command slots into Command and encodes Readings into reply slots. writeReport clears the
// slot, puts the type in byte 0 and fills the fields through the put helpers, which store the low
// byte first; bytes that a type does not use stay zero. The address in a command is the other way
// round, high byte first.
void putInt16(std::span<uint8_t, kReplySlotBytes> slot, int offset, int value) {
  const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(value, -32768, 32767)));
  slot[offset] = static_cast<uint8_t>(v & 0xFF);
  slot[offset + 1] = static_cast<uint8_t>(v >> 8);
}

// Shifting the unsigned copy gives the two's complement bytes: -2 goes out as FE FF FF FF.
void putInt32(std::span<uint8_t, kReplySlotBytes> slot, int offset, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int b = 0; b < 4; ++b) slot[offset + b] = static_cast<uint8_t>(v >> (8 * b));
}

// The proximity and ambient proximity reports carry these sensors, in this
// order, at offsets 1, 3, .., 13; sensor 4 rides in the ground reports.
constexpr int kSevenSensors[7] = {0, 1, 2, 3, 5, 6, 7};

// The offset follows the place in the list, not the sensor number: sensor 5 is fifth and lands at
// offset 9.
void putSevenSensors(std::span<uint8_t, kReplySlotBytes> slot, const int (&values)[8]) {
  for (int n = 0; n < 7; ++n) putInt16(slot, 1 + 2 * n, values[kSevenSensors[n]]);
}

// Fills offsets 3 to 10, between sensor 4 at offset 1 and the fields from 11 on.
void putFourGround(std::span<uint8_t, kReplySlotBytes> slot, const int (&values)[4]) {
  for (int n = 0; n < 4; ++n) putInt16(slot, 3 + 2 * n, values[n]);
}

}  // namespace

int wheelSpeedFromByte(uint8_t b) {
  const int magnitude = b & 0x7F;
  // 0x85 gives 5 and 0x05 gives -5; 0x80 and 0x00 both give 0.
  return (b & 0x80) ? magnitude : -magnitude;
}

Command readCommandSlot(std::span<const uint8_t, kCommandSlotBytes> slot) {
  Command c;
  c.red = slot[0];
  // Blue comes before green in the slot.
  c.blue = slot[1];
  c.green = slot[2];
  c.firstFlags = slot[3];
  c.rightSpeed = wheelSpeedFromByte(slot[4]);
  c.leftSpeed = wheelSpeedFromByte(slot[5]);
  c.smallLeds = slot[6];
  c.secondFlags = slot[7];
  // Bytes 0x12, 0x34 give 0x1234.
  c.address = static_cast<uint16_t>((slot[13] << 8) | slot[14]);
  return c;
}

void writeReport(uint8_t type, const Readings &r, std::span<uint8_t, kReplySlotBytes> slot) {
  std::fill(slot.begin(), slot.end(), uint8_t{0});
  slot[0] = type;
  switch (type) {
    case kReplyProximity:
      putSevenSensors(slot, r.proximity);
      slot[15] = r.status;
      break;
    case kReplyGround:
      putInt16(slot, 1, r.proximity[4]);
      putFourGround(slot, r.ground);
      putInt16(slot, 11, r.accX);
      putInt16(slot, 13, r.accY);
      slot[15] = r.tvRemote;
      break;
    case kReplyAmbientProximity:
      putSevenSensors(slot, r.proximityAmbient);
      slot[15] = r.selector;
      break;
    case kReplyAmbientGround:
      putInt16(slot, 1, r.proximityAmbient[4]);
      putFourGround(slot, r.groundAmbient);
      putInt16(slot, 11, r.accZ);
      putInt16(slot, 13, r.batteryAdc);
      break;
    case kReplyOdometry:
      putInt32(slot, 1, r.leftSteps);
      putInt32(slot, 5, r.rightSteps);
      putInt16(slot, 9, r.thetaTenthsDeg);
      putInt16(slot, 11, r.xMm);
      putInt16(slot, 13, r.yMm);
      break;
    // An unknown type leaves its type byte followed by zeros.
    default:
      break;
  }
}

void writeLost(std::span<uint8_t, kReplySlotBytes> slot) {
  std::fill(slot.begin(), slot.end(), uint8_t{0});
  slot[0] = kReplyLost;
}

}  // namespace sim
