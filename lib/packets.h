// The two 64-byte packets on the link: command slots going out, reply slots
// coming back. Pure functions over byte spans, so the layouts can be checked
// byte for byte.
#pragma once

#include <cstdint>
#include <span>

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

// One robot's reply state, as the reports fill it.
struct RobotSensors {
  int32_t prox[8], proxAmbient[8];
  int32_t ground[4], groundAmbient[4];
  int32_t accX, accY, accZ;
  uint32_t batteryAdc;
  uint8_t flagsRX, tvRemote, selector;
  int32_t theta, xPos, yPos;
  int32_t leftSteps, rightSteps;
};

// Wheel speed to speed byte: bit 7 set for v >= 0, bits 6..0 the magnitude.
uint8_t speed(int8_t v);

int32_t readInt16(const uint8_t *p);  // low byte first, sign-extended
int32_t readInt32(const uint8_t *p);  // low byte first

// Fills one command slot, in the sleeping form when sleepEnabled is 1.
void buildCommandSlot(const RobotCommand &cmd, std::span<uint8_t, kCommandSlotBytes> slot);

// Reply types 0..2 are lost replies; 3 and above are answers.
bool isReport(std::span<const uint8_t, kReplySlotBytes> slot);
// Decodes a report of type 3..7 into the fields of its type and leaves every
// other field as it is; other types change nothing.
void decodeReplySlot(std::span<const uint8_t, kReplySlotBytes> slot, RobotSensors &robot);
