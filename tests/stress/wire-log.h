// The command packets of a run on the scripted transport, as the stress tests
// check their deliveries against them: every packet as it was sent, which of
// its slots were answered with a report, and when.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "clock.h"
#include "scripted-transport.h"

namespace stress {

using Slot = std::array<uint8_t, 15>;

struct Exchange {
  std::array<Slot, 4> slots;
  uint8_t reported;  // bit k: slot k was answered with a report
  uint64_t atUs;
};

// Records every command packet as it is sent (a send counts toward a
// delivery even when the stop then cuts its receive short), and answers about
// half of the slots of robots with a report; the others, and every slot of
// address 0, are lost replies.
class Wire {
 public:
  void attach() {
    scripted::setOnSend([this](const scripted::Packet &command) {
      Exchange x{};
      for (int k = 0; k < 4; ++k) {
        for (int b = 0; b < 15; ++b) x.slots[k][b] = command[1 + 15 * k + b];
      }
      x.atUs = monotonicMicros();
      std::lock_guard lock(mutex_);
      exchanges_.push_back(x);
    });
    scripted::setResponder([this](const scripted::Packet &command, uint8_t *reply) {
      uint8_t reported = 0;
      for (int k = 0; k < 4; ++k) {
        draw_ = draw_ * 1664525u + 1013904223u;
        const bool answered = scripted::slotAddress(command, k) != 0 && (draw_ >> 16) % 2 == 0;
        scripted::replySlot(reply, k)[0] = answered ? 3 : 0;
        if (answered) reported |= static_cast<uint8_t>(1u << k);
      }
      std::lock_guard lock(mutex_);
      exchanges_.back().reported = reported;  // the reply to the packet just sent
      return 0;
    });
  }
  std::vector<Exchange> exchanges() {
    std::lock_guard lock(mutex_);
    return exchanges_;
  }

 private:
  uint32_t draw_ = 1;  // communication thread only
  std::mutex mutex_;
  std::vector<Exchange> exchanges_;
};

// The slot's 16-bit address.
inline int slotAddress(const Slot &s) { return s[13] << 8 | s[14]; }

// Two packets of the robot between startUs and endUs, the second or a later
// one answered with a report in its slot. whole: the packets must carry
// exactly `own`; otherwise only its address.
inline bool backedByPacketsAndAReport(const Slot &own, bool whole, uint64_t startUs, uint64_t endUs,
                                      const std::vector<Exchange> &exchanges) {
  bool firstSeen = false;
  for (const Exchange &x : exchanges) {
    if (x.atUs < startUs || x.atUs > endUs) continue;
    for (int k = 0; k < 4; ++k) {
      const Slot &s = x.slots[k];
      const bool robots = whole ? s == own : slotAddress(s) == slotAddress(own);
      if (!robots) continue;
      if (firstSeen && (x.reported & (1u << k))) return true;
      firstSeen = true;
    }
  }
  return false;
}

}  // namespace stress
