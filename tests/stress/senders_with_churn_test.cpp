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
#include "wire-log.h"

namespace {

using namespace std::chrono_literals;
using stress::Exchange;
using stress::Slot;
using stress::Wire;

constexpr int kSenders = 8;
constexpr int kBaseAddress = 0x0C00;
constexpr auto kRunFor = 1500ms;
constexpr unsigned kWaitUs = 100'000;

// Each call's command shows on the wire: its sender and its number.
Slot commandOnWire(int sender, int call) {
  const int address = kBaseAddress + sender;
  Slot s{};
  s[0] = static_cast<uint8_t>(1 + sender);               // red
  s[1] = static_cast<uint8_t>(call >> 8);                // blue
  s[2] = static_cast<uint8_t>(call);                     // green
  s[4] = s[5] = 0x80;                                    // both speeds 0
  s[6] = static_cast<uint8_t>(sender * 16 + call % 16);  // small LEDs
  s[13] = static_cast<uint8_t>(address >> 8);
  s[14] = static_cast<uint8_t>(address);
  return s;
}

struct Call {
  int sender, number;
  bool whole;  // sendMessageToRobot: the packets carry the whole command
  uint64_t startUs, endUs;
  int result;
};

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
    if (stress::backedByPacketsAndAReport(commandOnWire(c.sender, c.number), c.whole, c.startUs,
                                          c.endUs, exchanges)) {
      continue;
    }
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
