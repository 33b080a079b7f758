// Exchanges back to back on one thread while the caller's thread resets
// delivery states, requests calibrations and flips flag bits: no write of
// the caller may be undone by the exchange's read-modify-write steps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "delivery-state.h"
#include "exchange.h"
#include "poll-until.h"
#include "quibolink.h"
#include "robot-table.h"
#include "scripted-transport.h"
#include "transport.h"

namespace {

constexpr int kAddr[4] = {0x11, 0x22, 0x33, 0x44};
constexpr int kRounds = 20000;

std::atomic<uint64_t> exchangesDone;
std::atomic<bool> hold;    // caller asks the exchange thread to park
std::atomic<bool> parked;  // the thread is parked between two exchanges
std::atomic<bool> stopExchanges;

void exchangeBackToBack() {
  while (!stopExchanges.load()) {
    if (hold.load()) {
      parked.store(true);
      continue;
    }
    parked.store(false);
    transferData();
    exchangesDone.fetch_add(1);
  }
}

std::atomic<uint32_t> spinSink;

uint32_t jitter(uint32_t bound) {
  static uint32_t state = 12345;
  state = state * 1664525u + 1013904223u;
  return (state >> 8) % bound;
}

void spin(uint32_t n) {
  for (; n > 0; --n) spinSink.fetch_add(1, std::memory_order_relaxed);
}

// Spins, for moments that last microseconds.
template <class Done>
bool spinUntil(Done done) {
  return quibo::test::pollUntil(done, std::chrono::seconds(10), std::chrono::microseconds(0));
}

// Robot 1's slot answers with a report in every other exchange, so that its
// delivery state rests at sent twice for a whole exchange and then moves on
// to delivered at a report; the other slots are lost replies.
int answerRobotOneEveryOtherTime(const scripted::Packet &, uint8_t *reply) {
  static uint32_t n = 0;
  for (int k = 0; k < 4; ++k) scripted::replySlot(reply, k)[0] = 0;
  scripted::replySlot(reply, 1)[0] = (++n % 2) ? 3 : 0;
  return 0;
}

// Each round lands the caller's writes at a random moment of an exchange
// under way, then parks the exchange thread right after that exchange, when
// none of the writes can legitimately have been undone yet. Even rounds land
// the reset near a send (robot 1 at sent once), odd rounds near a report
// (robot 1 at sent twice), where a move made by test-then-store would bring
// back a state older than the reset.
TEST(Stress, NoCallerWriteIsUndoneByTheExchange) {
  scripted::reset();
  openCommunication();
  setRobotAddresses(kAddr, 4);
  scripted::setResponder(answerRobotOneEveryOtherTime);
  exchangesDone = 0;
  hold = false;
  stopExchanges = false;
  std::thread comm(exchangeBackToBack);

  const uint8_t masks[] = {0x01, 0x02, 0x04, 0x40, 0x80};
  int undoneResets = 0, droppedRequests = 0, lostFlagBits = 0, stalls = 0;
  for (int round = 0; round < kRounds; ++round) {
    const bool nearReport = round % 2 == 1;
    const uint8_t target = nearReport ? kDeliverySentTwice : kDeliverySentOnce;
    // Let the counters pass 2 and robot 1 reach the state of this round.
    const uint64_t start = exchangesDone.load();
    if (!spinUntil([&] { return exchangesDone.load() >= start + 3; })) {
      ++stalls;
      break;
    }
    // The caller may be preempted past the moment of that state: try again.
    bool atTarget = false;
    for (int attempt = 0; attempt < 1000 && !atTarget; ++attempt) {
      resetMessageIsSentFlag(kAddr[1]);
      if (!spinUntil([&] { return deliveryState(1) >= target; })) break;
      atTarget = deliveryState(1) == target;
    }
    if (!atTarget) {
      ++stalls;
      break;
    }
    // A random delay decorrelates the writes from the moment the caller saw
    // the state: over a few exchanges near a send, over about one exchange
    // near a report, since sent twice lasts only until the next report.
    spin(jitter(nearReport ? 1500 : 4000));
    hold = true;
    resetMessageIsSentFlag(kAddr[1]);
    calibrateSensors(kAddr[0]);
    startOdometryCalibration(kAddr[0]);
    const uint8_t mask = masks[round % 5];
    const bool on = (round / 2) % 2;
    updateEntry(txControl, 0, [=](uint64_t w) {
      return on ? withFlagBits(w, 0, mask) : withoutFlagBits(w, 0, mask);
    });
    if (!spinUntil([] { return parked.load(); })) {
      ++stalls;
      break;
    }
    // One exchange at most has run since the reset: sent once at most.
    if (deliveryState(1) > kDeliverySentOnce) ++undoneResets;
    // A request lives for three packets: one exchange cannot end it.
    if (!(getFlagTX(kAddr[0], 0) & 0x10) || !(getFlagTX(kAddr[0], 1) & 0x01)) ++droppedRequests;
    if (((getFlagTX(kAddr[0], 0) & mask) != 0) != on) ++lostFlagBits;
    updateEntry(txControl, 0, [=](uint64_t w) { return withoutFlagBits(w, 0, mask); });
    hold = false;
  }
  stopExchanges = true;
  comm.join();

  EXPECT_EQ(stalls, 0);
  EXPECT_EQ(undoneResets, 0);
  EXPECT_EQ(droppedRequests, 0);
  EXPECT_EQ(lostFlagBits, 0);
}

// A lookup racing an address change gives the old answer or the new one,
// never another robot, and finds the first robot in use with the address.
TEST(Stress, LookupRacingAddressChangesNeverFindsAnotherRobot) {
  constexpr int kA = 0x0A0A, kB = 0x0B0B;
  int addrs[10] = {1, 2, 3, 4, 5, kB, 7, 8, kA, 10};
  setRobotAddresses(addrs, 10);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int round = 0; round < 200000; ++round) setRobotAddress(5, round % 2 ? kA : kB);
    done = true;
  });
  int wrongA = 0, wrongB = 0;
  while (!done.load()) {
    const int a = getIdFromAddress(kA);  // entry 5 when it holds kA, else entry 8
    const int b = getIdFromAddress(kB);  // entry 5, or none
    if (a != 5 && a != 8) ++wrongA;
    if (b != 5 && b != -1) ++wrongB;
  }
  writer.join();
  EXPECT_EQ(wrongA, 0);
  EXPECT_EQ(wrongB, 0);
}

}  // namespace
