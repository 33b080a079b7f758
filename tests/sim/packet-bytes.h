// Command packets built and reply slots read byte by byte, straight from the
// byte layouts of docs/protocol.md, for talking to the simulated base station in tests.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

namespace simtest {

using Packet = std::array<uint8_t, 64>;

struct SlotCommand {
  uint16_t address = 0;
  int left = 0, right = 0;  // -127..127
  uint8_t red = 0, green = 0, blue = 0;
  uint8_t firstFlags = 0, secondFlags = 0, smallLeds = 0;
  bool sleeping = false;  // the sleeping form: first flags byte and address only
};

// Bit 7 set for forward, magnitude in bits 0..6.
inline uint8_t speedByte(int v) {
  return v >= 0 ? static_cast<uint8_t>(0x80 | v) : static_cast<uint8_t>(-v & 0x7F);
}

// Slot k at 1 + 15k: red, blue, green, flags 1, right, left, small LEDs,
// flags 2, five zeros, address high, address low.
inline Packet commandPacket(std::initializer_list<SlotCommand> slots) {
  Packet p{};
  p[0] = 0x27;
  int k = 0;
  for (const SlotCommand &s : slots) {
    uint8_t *o = &p[1 + 15 * k++];
    o[3] = s.firstFlags;
    o[13] = static_cast<uint8_t>(s.address >> 8);
    o[14] = static_cast<uint8_t>(s.address & 0xFF);
    if (s.sleeping) continue;
    o[0] = s.red;
    o[1] = s.blue;
    o[2] = s.green;
    o[4] = speedByte(s.right);
    o[5] = speedByte(s.left);
    o[6] = s.smallLeds;
    o[7] = s.secondFlags;
  }
  return p;
}

inline uint8_t replyType(const Packet &r, int k) { return r[16 * k]; }
inline int int16At(const Packet &r, int k, int o) {
  return static_cast<int16_t>(static_cast<uint16_t>(r[16 * k + o] | (r[16 * k + o + 1] << 8)));
}
inline int32_t int32At(const Packet &r, int k, int o) {
  const uint8_t *b = &r[16 * k + o];
  return static_cast<int32_t>(uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
                              (uint32_t{b[3]} << 24));
}

// Type 3 carries proximity 0, 1, 2, 3, 5, 6, 7 and type 4 proximity 4; types
// 5 and 6 the same for the ambient readings.
inline int sensorOffsetInSevens(int sensor) { return 1 + 2 * (sensor < 4 ? sensor : sensor - 1); }

}  // namespace simtest
