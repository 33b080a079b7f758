// The base station's side of the two 64-byte packets: reading a command slot
// and writing a reply slot. Written from docs/protocol.md on purpose apart
// from the library's own packet code, so that a fault in either shows up.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

inline constexpr int kPacketBytes = 64;
inline constexpr int kSlotsPerPacket = 4;
inline constexpr uint8_t kCommandLeadByte = 0x27;
inline constexpr int kCommandSlotBytes = 15;
inline constexpr int kReplySlotBytes = 16;
inline constexpr int commandSlotStart(int k) { return 1 + kCommandSlotBytes * k; }
inline constexpr int replySlotStart(int k) { return kReplySlotBytes * k; }

// First flags byte.
inline constexpr uint8_t kFlagBackIr = 0x01;
inline constexpr uint8_t kFlagFrontIrs = 0x02;
inline constexpr uint8_t kFlagTvRemote = 0x04;
inline constexpr uint8_t kFlagSleep = 0x08;
inline constexpr uint8_t kFlagCalibrateSensors = 0x10;
inline constexpr uint8_t kFlagObstacleAvoidance = 0x40;
inline constexpr uint8_t kFlagCliffAvoidance = 0x80;
// Second flags byte.
inline constexpr uint8_t kFlagCalibrateOdometry = 0x01;

// Reply types.
inline constexpr uint8_t kReplyLost = 0;
inline constexpr uint8_t kReplyProximity = 3;
inline constexpr uint8_t kReplyGround = 4;
inline constexpr uint8_t kReplyAmbientProximity = 5;
inline constexpr uint8_t kReplyAmbientGround = 6;
inline constexpr uint8_t kReplyOdometry = 7;

// What one command slot asks of its robot.
struct Command {
  uint16_t address = 0;
  uint8_t red = 0, green = 0, blue = 0;
  uint8_t firstFlags = 0, secondFlags = 0;
  uint8_t smallLeds = 0;
  int leftSpeed = 0, rightSpeed = 0;  // -127..127 speed units
};

// Bit 7 set: forward (or stopped); bits 0..6: the magnitude.
int wheelSpeedFromByte(uint8_t b);
Command readCommandSlot(std::span<const uint8_t, kCommandSlotBytes> slot);

// Everything a robot can report, in the units the reports carry.
struct Readings {
  int proximity[8] = {}, proximityAmbient[8] = {};
  int ground[4] = {}, groundAmbient[4] = {};
  int accX = 0, accY = 0, accZ = 0;
  int batteryAdc = 0;
  uint8_t status = 0, tvRemote = 0, selector = 0;
  int32_t leftSteps = 0, rightSteps = 0;
  int thetaTenthsDeg = 0, xMm = 0, yMm = 0;
};

// Fills the slot with a report of type 3..7; int16 fields are clamped to
// their range.
void writeReport(uint8_t type, const Readings &r, std::span<uint8_t, kReplySlotBytes> slot);
void writeLost(std::span<uint8_t, kReplySlotBytes> slot);

}  // namespace sim
