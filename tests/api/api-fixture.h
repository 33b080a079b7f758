// The caller interface over the scripted transport. Without a communication
// thread the test thread runs each exchange itself (exchange(), exchangeWith()),
// so that every effect of a call shows on the wire or in a getter at a known
// point; in a program that never starts the link, every exchange serves group
// 0. A program that runs the thread uses only the slot readers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "exchange.h"
#include "quibolink.h"
#include "scripted-transport.h"

namespace apitest {

using scripted::Packet;
using ReplySlot = std::array<uint8_t, 16>;
using CommandSlot = std::array<uint8_t, 15>;

// Offsets within a command slot.
enum SlotByte {
  kRed = 0,
  kBlue = 1,
  kGreen = 2,
  kFirstFlags = 3,
  kRightSpeed = 4,
  kLeftSpeed = 5,
  kSmallLeds = 6,
  kSecondFlags = 7,
};

inline uint8_t slotByte(const Packet &p, int k, int o) {
  return p[static_cast<size_t>(1 + 15 * k + o)];
}

inline CommandSlot commandSlot(const Packet &p, int k) {
  CommandSlot slot;
  for (int o = 0; o < 15; ++o) slot[static_cast<size_t>(o)] = slotByte(p, k, o);
  return slot;
}

inline void putInt16(uint8_t *p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// A report of type 3 to 6: seven int16 fields, low byte first, at offsets 1
// to 14, and the byte at offset 15.
inline ReplySlot report(uint8_t type, std::array<int, 7> fields, uint8_t last = 0) {
  ReplySlot slot{};
  slot[0] = type;
  for (size_t f = 0; f < 7; ++f) putInt16(&slot[1 + 2 * f], fields[f]);
  slot[15] = last;
  return slot;
}

// An odometry report: steps as int32 at offsets 1 and 5, then the raw
// orientation, x and y as int16.
inline ReplySlot odometryReport(int32_t left, int32_t right, int theta, int x, int y) {
  ReplySlot slot{};
  slot[0] = 7;
  for (int b = 0; b < 4; ++b) {
    slot[static_cast<size_t>(1 + b)] = static_cast<uint8_t>(static_cast<uint32_t>(left) >> (8 * b));
    slot[static_cast<size_t>(5 + b)] =
        static_cast<uint8_t>(static_cast<uint32_t>(right) >> (8 * b));
  }
  putInt16(&slot[9], theta);
  putInt16(&slot[11], x);
  putInt16(&slot[13], y);
  return slot;
}

inline ReplySlot replyOfType(uint8_t type) {
  ReplySlot slot{};
  slot[0] = type;
  return slot;
}

// One exchange; returns its command packet.
inline Packet exchange() {
  transferData();
  return scripted::sent().back().bytes;
}

// One exchange whose reply packet carries these four slots.
inline Packet exchangeWith(const std::array<ReplySlot, 4> &slots) {
  scripted::setResponder([slots](const Packet &, uint8_t *reply) {
    for (int k = 0; k < 4; ++k) {
      const ReplySlot &slot = slots[static_cast<size_t>(k)];
      std::copy(slot.begin(), slot.end(), scripted::replySlot(reply, k));
    }
    return 0;
  });
  return exchange();
}

// One exchange with this slot for robot k and an answer for the others.
inline Packet exchangeWith(int k, const ReplySlot &slot) {
  std::array<ReplySlot, 4> slots;
  slots.fill(replyOfType(8));
  slots[static_cast<size_t>(k)] = slot;
  return exchangeWith(slots);
}

class Api : public testing::Test {
 protected:
  void SetUp() override {
    scripted::reset();
    resumeTransferData();
  }

  // Makes these the robots in use, each with every command field, its sleep
  // state and its delivery state back to zero.
  static void useRobots(const std::vector<int> &addrs) {
    setRobotAddresses(addrs.data(), static_cast<int>(addrs.size()));
    const unsigned char noFlags[2] = {0, 0};
    for (int a : addrs) {
      setCompletePacket(a, 0, 0, 0, noFlags, 0, 0, 0);
      disableSleep(a);
      resetMessageIsSentFlag(a);
    }
  }
};

}  // namespace apitest
