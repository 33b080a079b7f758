// The array forms' loops, shared by the ForAll/FromAll functions (over the
// robots in use, the count read again before each step) and the four-robot
// functions (always robots 0..3).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "robot-table.h"

inline constexpr uint8_t kMaxLedLevel = 100;

inline uint8_t ledLevel(uint8_t value) { return std::min(value, kMaxLedLevel); }

// The four-robot family's team: always robots 0..3.
inline constexpr uint32_t kFourRobotTeam = 4;
inline uint32_t fourRobots() { return kFourRobotTeam; }

// One command byte of each robot by its place in the list, whoever holds
// it. A null array is a caller's mistake that must not take the program
// down: nothing is read or written then.
template <class T, class Count>
void storeForAll(CommandWords &words, int byte, const T *values, Count count) {
  if (!values) return;
  for (uint32_t i = 0; i < count(); ++i) {
    storeByteAt(words, static_cast<int>(i), byte, static_cast<uint8_t>(values[i]));
  }
}

// Lowers the caller's elements above 100 in place, then stores them.
template <class Count>
void storeLedsForAll(int byte, unsigned char *values, Count count) {
  if (!values) return;
  for (uint32_t i = 0; i < count(); ++i) {
    values[i] = ledLevel(values[i]);
    storeByteAt(lightsWord, static_cast<int>(i), byte, values[i]);
  }
}

template <class Count>
void calibrateForAll(Count count) {
  for (uint32_t i = 0; i < count(); ++i) {
    updateEntry(txControl, static_cast<int>(i), withSensorCalibrationRequest);
  }
}

// Every value of each robot, robot by robot.
template <size_t N, class Count>
void copyBlocksForAll(const std::atomic<int32_t> (&field)[N], int *dst, Count count) {
  if (!dst) return;
  constexpr int perRobot = valuesPerRobot(N);
  for (uint32_t i = 0; i < count(); ++i) {
    for (int j = 0; j < perRobot; ++j) {
      dst[i * perRobot + j] = field[i * perRobot + j].load(std::memory_order_relaxed);
    }
  }
}
