// The two 64-byte packets on the link: command slots going out, reply slots
// coming back (docs/protocol.md describes both byte by byte). Pure functions
// over byte spans, so the layouts can be checked byte for byte; the report
// fields are listed in reply-fields.h.
#pragma once

#include <cstdint>
#include <span>

inline constexpr int kPacketBytes = 64;
inline constexpr uint8_t kLeadByte = 0x27;
inline constexpr int kCommandSlotBytes = 15;
inline constexpr int kReplySlotBytes = 16;
// The part of the command packet that carries data: the least count that
// makes a write a success, although the whole packet always travels.
inline constexpr int kCommandDataBytes = 61;

inline constexpr int commandSlotOffset(int k) { return 1 + kCommandSlotBytes * k; }
inline constexpr int replySlotOffset(int k) { return kReplySlotBytes * k; }

// What one robot's command slot is built from.
struct RobotCommand {
  int32_t address;
  int8_t leftSpeed, rightSpeed;
  uint8_t red, green, blue;
  uint8_t firstFlags, secondFlags;
  uint8_t smallLeds;
  uint8_t sleepEnabled;
};

// Wheel speed to speed byte: bit 7 set for v >= 0, bits 6..0 the magnitude.
uint8_t speed(int8_t v);

// Low byte first; the int16 sign-extended.
inline int32_t readInt16(const uint8_t *p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline int32_t readInt32(const uint8_t *p) {
  return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                              (uint32_t{p[3]} << 24));
}

// Fills one command slot, in the sleeping form when sleepEnabled is 1.
void buildCommandSlot(const RobotCommand &cmd, std::span<uint8_t, kCommandSlotBytes> slot);

// Reply types 0..2 are lost replies; 3 and above are answers.
inline bool isReport(std::span<const uint8_t, kReplySlotBytes> slot) { return slot[0] >= 3; }
