// Eight sender threads wait for deliveries while one thread stops and starts
// the link and another shrinks and grows the list of robots in use: every
// wait that ends with "delivered" is backed by two packets of the robot sent
// during the wait and a report that answered the second or a later one.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "clock.h"
#include "quibolink.h"
#include "scripted-transport.h"

namespace {

using namespace std::chrono_literals;
using Slot = std::array<uint8_t, 15>;

constexpr int kSenders = 8;
constexpr int kBaseAddress = 0x0C00;
constexpr auto kRunFor = 1500ms;
constexpr unsigned kWaitUs = 100'000;

// Each call's command shows on the wire: its sender and its number.
Slot commandOnWire(int sender, int call) {
  const int address = kBaseAddress + sender;
  Slot s{};
  s[0] = static_cast<uint8_t>(1 + sender);                  // red
  s[1] = static_cast<uint8_t>(call >> 8);                   // blue
  s[2] = static_cast<uint8_t>(call);                        // green
  s[4] = s[5] = 0x80;                                       // both speeds 0
  s[6] = static_cast<uint8_t>(sender * 16 + call % 16);     // small LEDs
  s[13] = static_cast<uint8_t>(address >> 8);
  s[14] = static_cast<uint8_t>(address);
  return s;
}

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

struct Call {
  int sender, number;
  bool whole;  // sendMessageToRobot: the packets carry the whole command
  uint64_t startUs, endUs;
  int result;
};

// Two packets of the robot within the call, the second or a later one
// answered with a report in its slot.
bool backedByPacketsAndAReport(const Call &c, const std::vector<Exchange> &exchanges) {
  const Slot own = commandOnWire(c.sender, c.number);
  bool firstSeen = false;
  for (const Exchange &x : exchanges) {
    if (x.atUs < c.startUs || x.atUs > c.endUs) continue;
    for (int k = 0; k < 4; ++k) {
      const Slot &s = x.slots[k];
      const bool robots = c.whole ? s == own : s[13] == own[13] && s[14] == own[14];
      if (!robots) continue;
      if (firstSeen && (x.reported & (1u << k))) return true;
      firstSeen = true;
    }
  }
  return false;
}

TEST(Stress, EveryDeliveryUnderChurnIsBackedByPacketsAndAReport) {
  scripted::reset();
  Wire wire;
  wire.attach();
  std::vector<int> all;
  for (int t = 0; t < kSenders; ++t) all.push_back(kBaseAddress + t);
  startCommunication(all.data(), kSenders);

  std::atomic<bool> done{false};
  std::mutex callsMutex;
  std::vector<Call> calls;
  std::vector<std::thread> threads;
  for (int t = 0; t < kSenders; ++t) {
    threads.emplace_back([&, t] {
      const int address = kBaseAddress + t;
      const unsigned char flags[2] = {0, 0};
      for (int n = 0; !done.load(); ++n) {
        const Slot c = commandOnWire(t, n);
        Call call{t, n, t % 4 == 0, monotonicMicros(), 0, 0};
        if (call.whole) {
          call.result = sendMessageToRobot(address, c[0], c[2], c[1], flags, 0, 0, c[6], kWaitUs);
          // The list then stays one robot long until the next growth: a rest
          // lets the other senders' robots be in use now and then.
          std::this_thread::sleep_for(10ms);
        } else {
          // Not among the robots in use for the moment: nothing to wait for.
          if (getIdFromAddress(address) < 0) {
            std::this_thread::sleep_for(1ms);
            continue;
          }
          setCompletePacket(address, c[0], c[2], c[1], flags, 0, 0, c[6]);
          call.result = waitForUpdate(address, kWaitUs);
        }
        call.endUs = monotonicMicros();
        std::lock_guard lock(callsMutex);
        calls.push_back(call);
      }
    });
  }
  threads.emplace_back([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(40ms);
      stopCommunication();
      std::this_thread::sleep_for(5ms);
      startCommunication(all.data(), kSenders);
    }
  });
  threads.emplace_back([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(7ms);
      setRobotAddresses(all.data(), 3);
      std::this_thread::sleep_for(7ms);
      setRobotAddresses(all.data(), kSenders);
    }
  });
  std::this_thread::sleep_for(kRunFor);
  done = true;
  for (std::thread &t : threads) t.join();
  stopCommunication();
  const std::vector<Exchange> exchanges = wire.exchanges();
  scripted::reset();  // the wire's hooks go before the wire does

  int delivered[2] = {0, 0}, unbacked[2] = {0, 0};
  for (const Call &c : calls) {
    if (c.result != 0) continue;
    ++delivered[c.whole];
    if (backedByPacketsAndAReport(c, exchanges)) continue;
    if (++unbacked[c.whole] <= 3) {
      ADD_FAILURE() << "sender " << c.sender << ", call " << c.number
                    << (c.whole ? " (sendMessageToRobot)" : " (waitForUpdate)");
    }
  }
  EXPECT_EQ(unbacked[0] + unbacked[1], 0) << "of " << delivered[0] + delivered[1] << " deliveries";
  EXPECT_GT(delivered[1], 0) << "sendMessageToRobot delivered now and then, of " << calls.size();
  EXPECT_GT(delivered[0], 0) << "waitForUpdate delivered now and then, of " << calls.size();
}

}  // namespace
