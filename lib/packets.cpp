// Command slot and reply slot layouts.
#include "packets.h"

namespace {

enum ReplyType : uint8_t {
  kProximityReport = 3,
  kGroundReport = 4,
  kAmbientProximityReport = 5,
  kAmbientGroundReport = 6,
  kOdometryReport = 7,
};

// Offsets within a command slot.
enum : int {
  kRed = 0, kBlue = 1, kGreen = 2, kFirstFlags = 3, kRightSpeed = 4, kLeftSpeed = 5,
  kSmallLeds = 6, kSecondFlags = 7, kAddressHigh = 13, kAddressLow = 14,
};

// Proximity and ambient proximity reports carry sensors 0..3 and 5..7; sensor
// 4 travels in the ground and ambient ground reports.
constexpr int kProximityOrder[7] = {0, 1, 2, 3, 5, 6, 7};

}  // namespace

uint8_t speed(int8_t v) {
  if (v >= 0) return static_cast<uint8_t>(0x80 | v);
  // -128 has no 7-bit magnitude: it goes out as magnitude 0.
  return static_cast<uint8_t>((-static_cast<int>(v)) & 0x7F);
}

int32_t readInt16(const uint8_t *p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

int32_t readInt32(const uint8_t *p) {
  return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                              (uint32_t{p[3]} << 24));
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

bool isReport(std::span<const uint8_t, kReplySlotBytes> slot) { return slot[0] >= 3; }

void decodeReplySlot(std::span<const uint8_t, kReplySlotBytes> slot, RobotSensors &robot) {
  const uint8_t *p = slot.data();
  auto int16At = [p](int o) { return readInt16(p + o); };
  switch (slot[0]) {
    case kProximityReport:
    case kAmbientProximityReport: {
      int32_t *dst = slot[0] == kProximityReport ? robot.prox : robot.proxAmbient;
      for (int j = 0; j < 7; ++j) dst[kProximityOrder[j]] = int16At(1 + 2 * j);
      if (slot[0] == kProximityReport) robot.flagsRX = p[15];
      else robot.selector = p[15];
      break;
    }
    case kGroundReport:
      robot.prox[4] = int16At(1);
      for (int j = 0; j < 4; ++j) robot.ground[j] = int16At(3 + 2 * j);
      robot.accX = int16At(11);
      robot.accY = int16At(13);
      robot.tvRemote = p[15];
      break;
    case kAmbientGroundReport:
      robot.proxAmbient[4] = int16At(1);
      for (int j = 0; j < 4; ++j) robot.groundAmbient[j] = int16At(3 + 2 * j);
      robot.accZ = int16At(11);
      // The battery reading is stored as its int16 sign-extended, like every int16 field.
      robot.batteryAdc = static_cast<uint32_t>(int16At(13));
      break;
    case kOdometryReport:
      robot.leftSteps = readInt32(p + 1);
      robot.rightSteps = readInt32(p + 5);
      robot.theta = int16At(9) / 10;  // integer division truncates toward zero
      robot.xPos = int16At(11);
      robot.yPos = int16At(13);
      break;
    default:
      break;
  }
}
