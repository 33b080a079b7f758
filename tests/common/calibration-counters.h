// A robot entry's counts of packets that carried each calibration bit, as
// the table holds them: what the tests of a calibration request look at.
#pragma once

#include <cstdint>

#include "robot-table.h"

namespace quibo::test {

inline uint8_t calibrationSent(int i) { return loadByte(txControl, i, kCalibrationSentByte); }
inline uint8_t calibrateOdomSent(int i) { return loadByte(txControl, i, kCalibrateOdomSentByte); }

}  // namespace quibo::test
