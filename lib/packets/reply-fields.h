// Every field of the five report types: its reply type, its offset in the
// reply slot, how it is encoded, and the robot-table field it fills. The
// decoder follows this one list (docs/protocol.md describes it; a test holds
// the two together), and the getters read the same table fields.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "packets.h"
#include "robot-table.h"

enum class Encoding : uint8_t {
  kInt16,        // two bytes, low first, sign-extended
  kInt16Tenths,  // an int16 divided by 10, truncated toward zero
  kInt32,        // four bytes, low first
  kByte,         // one unsigned byte
};

// The robot-table fields that reports fill.
enum class TableField : uint8_t {
  kProximity,
  kProximityAmbient,
  kGround,
  kGroundAmbient,
  kAccX,
  kAccY,
  kAccZ,
  kBatteryAdc,
  kFlagsRX,
  kTvRemote,
  kSelector,
  kTheta,
  kXPos,
  kYPos,
  kLeftSteps,
  kRightSteps,
};

struct ReplyField {
  uint8_t type;
  uint8_t offset;
  Encoding encoding;
  TableField field;
  uint8_t element;  // which of the robot's values (sensor number), else 0
};

inline constexpr ReplyField kReplyFields[] = {
    // Proximity report: sensors 0..3 and 5..7; sensor 4 travels in the ground report.
    {3, 1, Encoding::kInt16, TableField::kProximity, 0},
    {3, 3, Encoding::kInt16, TableField::kProximity, 1},
    {3, 5, Encoding::kInt16, TableField::kProximity, 2},
    {3, 7, Encoding::kInt16, TableField::kProximity, 3},
    {3, 9, Encoding::kInt16, TableField::kProximity, 5},
    {3, 11, Encoding::kInt16, TableField::kProximity, 6},
    {3, 13, Encoding::kInt16, TableField::kProximity, 7},
    {3, 15, Encoding::kByte, TableField::kFlagsRX, 0},
    // Ground report.
    {4, 1, Encoding::kInt16, TableField::kProximity, 4},
    {4, 3, Encoding::kInt16, TableField::kGround, 0},
    {4, 5, Encoding::kInt16, TableField::kGround, 1},
    {4, 7, Encoding::kInt16, TableField::kGround, 2},
    {4, 9, Encoding::kInt16, TableField::kGround, 3},
    {4, 11, Encoding::kInt16, TableField::kAccX, 0},
    {4, 13, Encoding::kInt16, TableField::kAccY, 0},
    {4, 15, Encoding::kByte, TableField::kTvRemote, 0},
    // Ambient proximity report.
    {5, 1, Encoding::kInt16, TableField::kProximityAmbient, 0},
    {5, 3, Encoding::kInt16, TableField::kProximityAmbient, 1},
    {5, 5, Encoding::kInt16, TableField::kProximityAmbient, 2},
    {5, 7, Encoding::kInt16, TableField::kProximityAmbient, 3},
    {5, 9, Encoding::kInt16, TableField::kProximityAmbient, 5},
    {5, 11, Encoding::kInt16, TableField::kProximityAmbient, 6},
    {5, 13, Encoding::kInt16, TableField::kProximityAmbient, 7},
    {5, 15, Encoding::kByte, TableField::kSelector, 0},
    // Ambient ground report; its byte 15 is ignored.
    {6, 1, Encoding::kInt16, TableField::kProximityAmbient, 4},
    {6, 3, Encoding::kInt16, TableField::kGroundAmbient, 0},
    {6, 5, Encoding::kInt16, TableField::kGroundAmbient, 1},
    {6, 7, Encoding::kInt16, TableField::kGroundAmbient, 2},
    {6, 9, Encoding::kInt16, TableField::kGroundAmbient, 3},
    {6, 11, Encoding::kInt16, TableField::kAccZ, 0},
    // Stored as the int16 sign-extended, like every int16 field.
    {6, 13, Encoding::kInt16, TableField::kBatteryAdc, 0},
    // Odometry report; its byte 15 is ignored.
    {7, 1, Encoding::kInt32, TableField::kLeftSteps, 0},
    {7, 5, Encoding::kInt32, TableField::kRightSteps, 0},
    {7, 9, Encoding::kInt16Tenths, TableField::kTheta, 0},
    {7, 11, Encoding::kInt16, TableField::kXPos, 0},
    {7, 13, Encoding::kInt16, TableField::kYPos, 0},
};

// The table array behind a field, and how many values each robot has in it.
template <TableField F>
constexpr auto &tableArray() {
  if constexpr (F == TableField::kProximity)
    return proxValue;
  else if constexpr (F == TableField::kProximityAmbient)
    return proxAmbientValue;
  else if constexpr (F == TableField::kGround)
    return groundValue;
  else if constexpr (F == TableField::kGroundAmbient)
    return groundAmbientValue;
  else if constexpr (F == TableField::kAccX)
    return accX;
  else if constexpr (F == TableField::kAccY)
    return accY;
  else if constexpr (F == TableField::kAccZ)
    return accZ;
  else if constexpr (F == TableField::kBatteryAdc)
    return batteryAdc;
  else if constexpr (F == TableField::kFlagsRX)
    return flagsRX;
  else if constexpr (F == TableField::kTvRemote)
    return tvRemote;
  else if constexpr (F == TableField::kSelector)
    return selector;
  else if constexpr (F == TableField::kTheta)
    return robTheta;
  else if constexpr (F == TableField::kXPos)
    return robXPos;
  else if constexpr (F == TableField::kYPos)
    return robYPos;
  else if constexpr (F == TableField::kLeftSteps)
    return leftMotSteps;
  else
    return rightMotSteps;
}

template <TableField F>
inline constexpr int kValuesPerRobot = valuesPerRobot(std::size(tableArray<F>()));

// --- The decoder, unrolled from the list at compile time. ---

template <Encoding E>
inline int32_t decodeValue(const uint8_t *p) {
  if constexpr (E == Encoding::kInt16)
    return readInt16(p);
  else if constexpr (E == Encoding::kInt16Tenths)
    return readInt16(p) / 10;
  else if constexpr (E == Encoding::kInt32)
    return readInt32(p);
  else
    return p[0];
}

template <ReplyField F>
inline void storeReplyField(const uint8_t *slot, int i) {
  auto &array = tableArray<F.field>();
  using Value = typename std::remove_reference_t<decltype(array[0])>::value_type;
  // One writer, this thread: each field is written whole, nothing else.
  array[i * kValuesPerRobot<F.field> + F.element].store(
      static_cast<Value>(decodeValue<F.encoding>(slot + F.offset)), std::memory_order_relaxed);
}

template <uint8_t Type, size_t... N>
inline void decodeFieldsOfType(const uint8_t *slot, int i, std::index_sequence<N...>) {
  ((kReplyFields[N].type == Type ? storeReplyField<kReplyFields[N]>(slot, i) : void()), ...);
}

// Decodes a report of type 3..7 straight into robot i's fields of its type;
// every other field, and any other type, is left as it is.
inline void decodeReport(std::span<const uint8_t, kReplySlotBytes> slot, int i) {
  constexpr auto all = std::make_index_sequence<std::size(kReplyFields)>();
  const uint8_t *p = slot.data();
  switch (slot[0]) {
    case 3:
      decodeFieldsOfType<3>(p, i, all);
      break;
    case 4:
      decodeFieldsOfType<4>(p, i, all);
      break;
    case 5:
      decodeFieldsOfType<5>(p, i, all);
      break;
    case 6:
      decodeFieldsOfType<6>(p, i, all);
      break;
    case 7:
      decodeFieldsOfType<7>(p, i, all);
      break;
    default:
      break;
  }
}
