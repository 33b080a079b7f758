// A place in the robot list given to another robot while callers still hold
// the old one: setters for the robot that left never land on the robot that
// came, and a wait never ends as delivered once its place changed, also by a
// change undone before the wait looked again.
#include <gtest/gtest.h>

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
using stress::Slot;

constexpr int kA = 0x0A11;  // the robot that moves in
constexpr int kB = 0x0B22;  // the robot that leaves, driven by other threads
constexpr unsigned char kNoFlags[2] = {0, 0};
constexpr int kSetterThreads = 2;

// Threads that drive robot B as fast as they can, each counting its calls,
// so that the test knows when every call begun before a moment has ended.
class DriversOfB {
 public:
  DriversOfB() {
    for (auto &c : calls_) c = 0;
    for (int t = 0; t < kSetterThreads; ++t) {
      threads_.emplace_back([this, t] {
        while (!done_.load()) {
          setLeftSpeed(kB, 100);
          setRightSpeed(kB, 100);
          setRed(kB, 77);
          turnOnFrontIRs(kB);
          calls_[t].fetch_add(1);
        }
      });
    }
  }
  ~DriversOfB() {
    done_ = true;
    for (std::thread &t : threads_) t.join();
  }
  // Returns once each thread has ended the call it had under way when this
  // was called, if any (false when one seems stuck).
  bool allCallsSinceNowEnded() {
    uint64_t seen[kSetterThreads];
    for (int t = 0; t < kSetterThreads; ++t) seen[t] = calls_[t].load();
    const auto bound = std::chrono::steady_clock::now() + 10s;
    for (int t = 0; t < kSetterThreads; ++t) {
      while (calls_[t].load() < seen[t] + 1) {
        if (std::chrono::steady_clock::now() > bound) return false;
        std::this_thread::yield();
      }
    }
    return true;
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<uint64_t> calls_[kSetterThreads];
  std::vector<std::thread> threads_;
};

bool holdsOnlyItsOwnCommand(int address) {
  QuiboRobotCommand c{};
  c.size = sizeof c;
  if (getRobotCommand(address, &c) != 0) return false;
  return c.red == 0 && c.green == 0 && c.blue == 0 && c.flags[0] == 0 && c.flags[1] == 0 &&
         c.leftSpeed == 0 && c.rightSpeed == 0 && c.smallLeds == 0;
}

// With the link down, so that only the table is looked at: after each
// sendMessageToRobot(A) that replaced B, and once every setter call for B
// begun meanwhile has ended, A's entry holds A's command alone.
TEST(ReusedPlace, ASetterForTheRobotThatLeftNeverLandsOnTheOneThatCame) {
  scripted::reset();
  constexpr int kRounds = 500;
  int foreign = 0;
  {
    DriversOfB drivers;
    for (int round = 0; round < kRounds; ++round) {
      const int list[1] = {kB};
      setRobotAddresses(list, 1);
      ASSERT_TRUE(drivers.allCallsSinceNowEnded());  // B's setters are at work in entry 0
      sendMessageToRobot(kA, 0, 0, 0, kNoFlags, 0, 0, 0, 0);
      ASSERT_TRUE(drivers.allCallsSinceNowEnded());
      if (!holdsOnlyItsOwnCommand(kA)) ++foreign;
    }
  }
  EXPECT_EQ(foreign, 0) << "rounds of " << kRounds << " in which A held a write for B";
}

struct Call {
  Slot command;
  uint64_t startUs, endUs;
  int result;
};

Slot slotOf(int address, uint8_t red, uint8_t green, uint8_t blue, uint8_t small) {
  Slot s{};
  s[0] = red;
  s[1] = blue;
  s[2] = green;
  s[4] = s[5] = 0x80;  // both speeds 0
  s[6] = small;
  s[13] = static_cast<uint8_t>(address >> 8);
  s[14] = static_cast<uint8_t>(address);
  return s;
}

// Each call's own command, told apart by its number.
Slot numbered(int address, int n) {
  return slotOf(address, 1, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0x5A);
}

// The calls that returned 0 whose robot's packets did not carry exactly the
// call's command twice, with a report after the second.
int unbacked(const std::vector<Call> &calls, const std::vector<stress::Exchange> &exchanges,
             int &delivered) {
  int bad = 0;
  delivered = 0;
  for (const Call &c : calls) {
    if (c.result != 0) continue;
    ++delivered;
    if (!stress::backedByPacketsAndAReport(c.command, true, c.startUs, c.endUs, exchanges)) ++bad;
  }
  return bad;
}

class ReusedPlaceOnTheLink : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    scripted::reset();
    wire_.attach();
    setPacingMode(GetParam());
  }
  void TearDown() override {
    stopCommunication();
    setPacingMode(QUIBO_PACING_SPIN);
    scripted::reset();  // the wire's hooks go before the wire does
  }
  stress::Wire wire_;
};

// B in entry 0 with B's setters at work there, then sendMessageToRobot(A),
// again and again: every packet with A's address carries A's own command,
// never B's speeds or flags, and every "delivered" is backed by packets that
// carried the call's command.
TEST_P(ReusedPlaceOnTheLink, SendMessageToRobotDeliversOnlyItsOwnCommand) {
  const int list[1] = {kB};
  startCommunication(list, 1);
  std::vector<Call> calls;
  {
    DriversOfB drivers;
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
      setRobotAddresses(list, 1);
      ASSERT_TRUE(drivers.allCallsSinceNowEnded());  // B's setters are at work in entry 0
      const Slot c = numbered(kA, n);
      Call call{c, monotonicMicros(), 0, 0};
      call.result = sendMessageToRobot(kA, c[0], c[2], c[1], kNoFlags, 0, 0, c[6], 500'000);
      call.endUs = monotonicMicros();
      calls.push_back(call);
    }
  }
  stopCommunication();
  const std::vector<stress::Exchange> exchanges = wire_.exchanges();
  int foreignPackets = 0;
  for (const stress::Exchange &x : exchanges) {
    for (const Slot &s : x.slots) {
      if (stress::slotAddress(s) == kA && (s[4] != 0x80 || s[5] != 0x80 || s[3] != 0)) {
        ++foreignPackets;
      }
    }
  }
  EXPECT_EQ(foreignPackets, 0) << "packets to A that carried B's speeds or flags";
  int delivered = 0;
  EXPECT_EQ(unbacked(calls, exchanges, delivered), 0) << "of " << delivered << " deliveries";
  EXPECT_GT(delivered, 0) << "of " << calls.size() << " calls";
}

// sendMessageToRobot(A) again and again while another thread gives A's place
// to B, sets B's command and gives the place back to A: a call during which
// that happened ends with 1, so every "delivered" is backed by packets that
// carried the call's own command. (waitForUpdate's side of this, where the
// moment of the change is known, is in the tests of the caller interface.)
TEST_P(ReusedPlaceOnTheLink, AWaitWhosePlaceChangedAndChangedBackIsNotDelivered) {
  const int list[1] = {kA};
  startCommunication(list, 1);
  std::vector<Call> calls;
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const Slot w = slotOf(kB, 99, 98, 97, 0xB0);
    for (int n = 0; !done.load(); ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40 + n % 40));
      setRobotAddress(0, kB);
      setCompletePacket(kB, w[0], w[2], w[1], kNoFlags, 0, 0, w[6]);
      setRobotAddress(0, kA);
    }
  });
  const auto end = std::chrono::steady_clock::now() + 1500ms;
  for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
    const Slot c = numbered(kA, n);
    Call call{c, monotonicMicros(), 0, 0};
    call.result = sendMessageToRobot(kA, c[0], c[2], c[1], kNoFlags, 0, 0, c[6], 500'000);
    call.endUs = monotonicMicros();
    calls.push_back(call);
  }
  done = true;
  swapper.join();
  stopCommunication();
  int delivered = 0;
  EXPECT_EQ(unbacked(calls, wire_.exchanges(), delivered), 0)
      << "of " << delivered << " deliveries";
  EXPECT_GT(delivered, 0) << "of " << calls.size() << " calls";
}

INSTANTIATE_TEST_SUITE_P(Pacing, ReusedPlaceOnTheLink,
                         ::testing::Values(QUIBO_PACING_SPIN, QUIBO_PACING_LOW_CPU),
                         [](const ::testing::TestParamInfo<int> &mode) {
                           return mode.param == QUIBO_PACING_SPIN ? "spin" : "low_cpu";
                         });

}  // namespace
