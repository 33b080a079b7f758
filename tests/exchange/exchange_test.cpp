// One exchange at a time, run on the test thread over the scripted transport:
// what goes on the wire and what the table makes of the replies.
#include "exchange.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "calibration-counters.h"
#include "delivery-state.h"
#include "link-stats.h"
#include "messages.h"
#include "quibolink.h"
#include "robot-table.h"
#include "scripted-transport.h"
#include "transport.h"

namespace {

using quibo::test::calibrateOdomSent;
using quibo::test::calibrationSent;

using scripted::Packet;

constexpr int kAddr[4] = {0x0101, 0x0202, 0x0303, 0x0404};

class Exchange : public testing::Test {
 protected:
  void SetUp() override {
    scripted::reset();
    forgetMessages();
    openCommunication();
    setRobotAddresses(kAddr, 4);
    currPacketId = 0;
    for (int a : kAddr) {
      resetFlagTX(a);
      resetMessageIsSentFlag(a);
    }
    for (int i = 0; i < 4; ++i) numOfErrors[i] = 0.0;
  }

  // Runs one exchange; returns its command packet.
  Packet exchange() {
    transferData();
    return scripted::sent().back().bytes;
  }

  // Brings robot i's two counters to 0, as they stand at load and once every
  // 256 packets that carry a request: whole request bits, one kind at a time.
  void countersToZero(int i) {
    const unsigned char sensorBit[2] = {0x10, 0x00};
    const unsigned char odometryBit[2] = {0x00, 0x01};
    const unsigned char none[2] = {0, 0};
    while (calibrationSent(i) != 0) {
      setCompletePacket(kAddr[i], 0, 0, 0, sensorBit, 0, 0, 0);
      exchange();
    }
    while (calibrateOdomSent(i) != 0) {
      setCompletePacket(kAddr[i], 0, 0, 0, odometryBit, 0, 0, 0);
      exchange();
    }
    setCompletePacket(kAddr[i], 0, 0, 0, none, 0, 0, 0);
  }

  static uint8_t firstFlagsOnWire(const Packet &p, int k) { return p[1 + 15 * k + 3]; }
  static uint8_t secondFlagsOnWire(const Packet &p, int k) { return p[1 + 15 * k + 7]; }
};

// The reply types that count as a report for delivery, and those that do not.
TEST_F(Exchange, DeliveryStateMovesOnlyAtSendsAndReports) {
  struct Step {
    uint8_t replyType;
    signed char sentAfter;
    uint8_t stateAfter;
  };
  const std::vector<std::vector<Step>> scripts = {
      {{3, 0, 1}, {3, 1, 3}, {3, 1, 3}},             // earliest delivery: second exchange
      {{3, 0, 1}, {0, 0, 2}, {2, 0, 2}, {7, 1, 3}},  // lost replies keep it at sent twice
      {{0, 0, 1}, {1, 0, 2}, {8, 1, 3}, {0, 1, 3}},  // type 8 answers; delivered stays
  };
  for (size_t n = 0; n < scripts.size(); ++n) {
    resetMessageIsSentFlag(kAddr[0]);
    EXPECT_EQ(messageIsSent(kAddr[0]), 0);
    for (const Step &s : scripts[n]) {
      scripted::setResponder(scripted::answerAll(s.replyType));
      exchange();
      EXPECT_EQ(messageIsSent(kAddr[0]), s.sentAfter) << "script " << n;
      EXPECT_EQ(deliveryState(0), s.stateAfter) << "script " << n;
    }
  }
}

TEST_F(Exchange, CalibrationRequestGoesOutInExactlyThreePackets) {
  for (int round = 0; round < 2; ++round) {  // the second starts from running counters
    calibrateSensors(kAddr[1]);
    startOdometryCalibration(kAddr[2]);
    for (int n = 1; n <= 4; ++n) {
      const Packet p = exchange();
      const bool carried = n <= 3;
      EXPECT_EQ((firstFlagsOnWire(p, 1) & 0x10) != 0, carried) << "packet " << n;
      EXPECT_EQ((secondFlagsOnWire(p, 2) & 0x01) != 0, carried) << "packet " << n;
      EXPECT_EQ(firstFlagsOnWire(p, 0), 0) << "other robots untouched";
      if (n == 3) {
        EXPECT_EQ(calibrationSent(1), 3);
        EXPECT_EQ(calibrateOdomSent(2), 3);
        EXPECT_EQ(getFlagTX(kAddr[1], 0), 0) << "cleared at the end of the third";
      }
    }
  }
}

TEST_F(Exchange, RepeatedRequestStartsTheThreeAfresh) {
  calibrateSensors(kAddr[0]);
  exchange();
  exchange();
  calibrateSensors(kAddr[0]);
  int carried = 0;
  for (int n = 0; n < 6; ++n) carried += (firstFlagsOnWire(exchange(), 0) & 0x10) ? 1 : 0;
  EXPECT_EQ(carried, 3);
}

TEST_F(Exchange, RequestMadeWhileAPacketIsOnTheWayStillGetsThreePackets) {
  for (int n = 0; n < 3; ++n) exchange();  // counters above 2
  bool requested = false;
  scripted::setOnSend([&](const Packet &) {
    if (requested) return;
    calibrateSensors(kAddr[0]);
    startOdometryCalibration(kAddr[0]);
    requested = true;
  });
  EXPECT_EQ(firstFlagsOnWire(exchange(), 0) & 0x10, 0) << "built before the request";
  for (int n = 1; n <= 4; ++n) {
    const Packet p = exchange();
    EXPECT_EQ((firstFlagsOnWire(p, 0) & 0x10) != 0, n <= 3) << "packet " << n;
    EXPECT_EQ((secondFlagsOnWire(p, 0) & 0x01) != 0, n <= 3) << "packet " << n;
  }
}

// A complete command's calibration bit starts no request: it goes on from
// the count where it stands, so three packets on a robot that never had a
// request and one after a request has ended.
TEST_F(Exchange, CalibrationBitGivenInACompleteCommandGoesOnFromTheCount) {
  const unsigned char both[2] = {0x10, 0x01};
  const unsigned char none[2] = {0, 0};
  struct Case {
    const char *before;
    int packets;
  };
  const Case cases[] = {
      {"counters at 0", 3}, {"after a setter's request", 1}, {"after a complete command's bit", 1}};
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(cases[start].before);
    if (start == 0) countersToZero(0);
    if (start == 1) {
      calibrateSensors(kAddr[0]);
      startOdometryCalibration(kAddr[0]);
      for (int n = 0; n < 3; ++n) exchange();
    }
    setCompletePacket(kAddr[0], 0, 0, 0, both, 0, 0, 0);
    const int carried = cases[start].packets;
    for (int n = 1; n <= carried + 1; ++n) {
      const Packet p = exchange();
      EXPECT_EQ(firstFlagsOnWire(p, 0), n <= carried ? 0x10 : 0) << "packet " << n;
      EXPECT_EQ(secondFlagsOnWire(p, 0), n <= carried ? 0x01 : 0) << "packet " << n;
    }
  }

  // Given again while a request is under way, the bit does not start it
  // afresh; left out, it ends it.
  calibrateSensors(kAddr[0]);
  exchange();
  setCompletePacket(kAddr[0], 0, 0, 0, both, 0, 0, 0);
  int carried = 0;
  for (int n = 0; n < 5; ++n) carried += (firstFlagsOnWire(exchange(), 0) & 0x10) ? 1 : 0;
  EXPECT_EQ(carried, 2) << "the two packets left of the request";
  calibrateSensors(kAddr[0]);
  setCompletePacket(kAddr[0], 0, 0, 0, none, 0, 0, 0);
  EXPECT_EQ(firstFlagsOnWire(exchange(), 0), 0);
}

TEST_F(Exchange, OnlyPacketsThatCarryTheBitCount) {
  // Counters stand still without a request, also for the 256 exchanges in
  // which they used to wrap back to the value of the last request.
  const uint8_t odometryBefore = calibrateOdomSent(0);
  calibrateSensors(kAddr[0]);
  for (int n = 0; n < 3; ++n) exchange();
  for (int n = 0; n < 256; ++n) exchange();
  EXPECT_EQ(calibrationSent(0), 3);
  EXPECT_EQ(calibrateOdomSent(0), odometryBefore) << "no odometry request was made";

  // A sleeping robot's slot leaves out the second flags byte: its odometry
  // request is not sent, so it is not counted and not ended.
  enableSleep(kAddr[1]);
  startOdometryCalibration(kAddr[1]);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(secondFlagsOnWire(exchange(), 1), 0);
  EXPECT_EQ(calibrateOdomSent(1), 0) << "the request set it to 0";
  disableSleep(kAddr[1]);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ((secondFlagsOnWire(exchange(), 1) & 0x01) != 0, n <= 3) << "awake, packet " << n;
  }
}

TEST_F(Exchange, RequestMadeDuringAnExchangeWithTheCounterAtZero) {
  // At load, and after 256 packets, a counter stands at 0: the packet under
  // way without the bit must not count against a request made during it.
  for (int when : {0, 1}) {  // the request lands at the send, or at the receive
    SCOPED_TRACE(when == 0 ? "at the send" : "at the receive");
    const int robot = 2 + when;
    countersToZero(robot);
    bool requested = false;
    auto request = [&] {
      if (requested) return;
      calibrateSensors(kAddr[robot]);
      startOdometryCalibration(kAddr[robot]);
      requested = true;
    };
    if (when == 0) {
      scripted::setOnSend([&](const Packet &) { request(); });
    } else {
      scripted::setResponder([&](const Packet &, uint8_t *reply) {
        request();
        for (int k = 0; k < 4; ++k) scripted::replySlot(reply, k)[0] = 8;
        return 0;
      });
    }
    EXPECT_EQ(firstFlagsOnWire(exchange(), robot) & 0x10, 0) << "built before the request";
    scripted::setOnSend(nullptr);
    scripted::setResponder(scripted::answerAll(8));
    for (int n = 1; n <= 4; ++n) {
      const Packet p = exchange();
      EXPECT_EQ((firstFlagsOnWire(p, robot) & 0x10) != 0, n <= 3) << "packet " << n;
      EXPECT_EQ((secondFlagsOnWire(p, robot) & 0x01) != 0, n <= 3) << "packet " << n;
    }
  }
}

TEST_F(Exchange, LostRepliesAreCountedPerRobot) {
  scripted::setResponder([](const Packet &, uint8_t *reply) {
    const uint8_t types[4] = {0, 3, 2, 9};
    for (int k = 0; k < 4; ++k) scripted::replySlot(reply, k)[0] = types[k];
    return 0;
  });
  exchange();
  exchange();
  EXPECT_EQ(numOfErrors[0].load(), 2.0);
  EXPECT_EQ(numOfErrors[1].load(), 0.0);
  EXPECT_EQ(numOfErrors[2].load(), 2.0);
  EXPECT_EQ(numOfErrors[3].load(), 0.0);
}

TEST_F(Exchange, FailedSendMovesNoDeliveryAndCountsNoCalibration) {
  calibrateSensors(kAddr[0]);
  scripted::setSendResult(-7);
  testing::internal::CaptureStdout();
  for (int n = 0; n < 3; ++n) exchange();
  // The same failure again and again: its first line, the rest held back.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "send error!\n");
  EXPECT_EQ(scripted::exchanges(), 3u) << "the receive still runs";
  EXPECT_EQ(messageIsSent(kAddr[0]), 0) << "never delivered by packets that never left";
  EXPECT_EQ(deliveryState(0), kDeliveryReset);
  EXPECT_EQ(calibrationSent(0), 0);
  EXPECT_NE(getFlagTX(kAddr[0], 0) & 0x10, 0) << "the request is still pending";

  scripted::setSendResult(0);
  int carried = 0;
  for (int n = 0; n < 5; ++n) carried += (firstFlagsOnWire(exchange(), 0) & 0x10) ? 1 : 0;
  EXPECT_EQ(carried, 3) << "three packets that left";
  EXPECT_EQ(messageIsSent(kAddr[0]), 1);
}

TEST_F(Exchange, FailedReceiveCountsFourLostRepliesAndDecodesNothing) {
  // A proximity report first, so that the reply buffer holds its bytes.
  scripted::setResponder([](const Packet &, uint8_t *reply) {
    for (int k = 0; k < 4; ++k) {
      uint8_t *s = scripted::replySlot(reply, k);
      s[0] = 3;
      s[1] = 0x2A;
      s[2] = 0x00;
    }
    return 0;
  });
  exchange();
  exchange();
  ASSERT_EQ(getProximity(kAddr[0], 0), 42);
  ASSERT_EQ(deliveryState(0), kDeliveryDelivered);
  for (int a : kAddr) resetMessageIsSentFlag(a);
  exchange();  // state sent once

  // The transfer fails and leaves the old report bytes in place.
  scripted::setResponder([](const Packet &, uint8_t *reply) {
    for (int k = 0; k < 4; ++k) scripted::replySlot(reply, k)[1] = 0x63;
    return -7;
  });
  double errorsBefore[4];
  for (int k = 0; k < 4; ++k) errorsBefore[k] = numOfErrors[k].load();
  testing::internal::CaptureStdout();
  exchange();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "receive error!\n");
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(numOfErrors[k].load(), errorsBefore[k] + 1.0);
    EXPECT_EQ(getProximity(kAddr[k], 0), 42) << "no report decoded twice";
    EXPECT_EQ(deliveryState(k), kDeliverySentTwice) << "no delivery on a failure";
  }
}

TEST_F(Exchange, ShortReceiveDecodesNothingOfTheStaleBytes) {
  auto answerSlotZero = [](uint8_t type, uint8_t firstByte) {
    return [=](const Packet &, uint8_t *reply) {
      for (int k = 0; k < 4; ++k) scripted::replySlot(reply, k)[0] = 0;
      reply[0] = type;
      reply[1] = firstByte;
      return 0;
    };
  };
  scripted::setResponder(answerSlotZero(3, 42));
  exchange();
  ASSERT_EQ(getProximity(kAddr[0], 0), 42);
  // A ground report leaves 99 in the buffer where a proximity report has
  // sensor 0; a lost reply then makes it sent twice.
  resetMessageIsSentFlag(kAddr[0]);
  scripted::setResponder(answerSlotZero(4, 99));
  exchange();
  scripted::setResponder(scripted::answerAll(0));
  exchange();
  ASSERT_EQ(deliveryState(0), kDeliverySentTwice);

  // One byte comes, a proximity report's type, in front of the ground report.
  scripted::setResponder([](const Packet &, uint8_t *reply) {
    reply[0] = 3;
    return -1;
  });
  const double errorsBefore = numOfErrors[0].load();
  testing::internal::CaptureStdout();
  exchange();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "receive error!\n");
  EXPECT_EQ(getProximity(kAddr[0], 0), 42) << "stale bytes are not fresh values";
  EXPECT_EQ(deliveryState(0), kDeliverySentTwice) << "no delivery on a short receive";
  EXPECT_EQ(numOfErrors[0].load(), errorsBefore + 1.0);
}

TEST_F(Exchange, ResetAfterTheBuildCountsOnlyPacketsBuiltAfterIt) {
  // The caller resets the state while a packet is on its way, from each state
  // the robot may be in: that packet counts for nothing, so delivery needs
  // two more exchanges whose packets were built after the reset.
  for (int exchangesBefore : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << exchangesBefore << " exchanges before the reset");
    resetMessageIsSentFlag(kAddr[0]);
    for (int n = 0; n < exchangesBefore; ++n) exchange();
    bool reset = false;
    scripted::setOnSend([&](const Packet &) {
      if (reset) return;
      resetMessageIsSentFlag(kAddr[0]);
      reset = true;
    });
    exchange();
    scripted::setOnSend(nullptr);
    EXPECT_EQ(deliveryState(0), kDeliveryReset) << "the packet built before the reset";
    exchange();
    EXPECT_EQ(messageIsSent(kAddr[0]), 0) << "one packet built after the reset";
    exchange();
    EXPECT_EQ(messageIsSent(kAddr[0]), 1) << "two packets built after the reset";
  }
}

TEST_F(Exchange, EntriesBeyondTheCountGoOutAsZeroEntriesAndTakeNoReply) {
  // Entry 1 is a robot dropped from the robots in use, with its address and
  // its last command still in the table.
  const unsigned char flags[2] = {0x43, 0x01};
  setCompletePacket(kAddr[1], 90, 80, 70, flags, 50, -50, 0xFF);
  calibrateSensors(kAddr[1]);
  const int one[1] = {0x0A0B};
  setRobotAddresses(one, 1);
  TX_buffer[0] = 0x27;
  scripted::setResponder([](const Packet &, uint8_t *reply) {
    for (int k = 0; k < 4; ++k) {
      uint8_t *s = scripted::replySlot(reply, k);
      s[0] = 7;
      s[11] = static_cast<uint8_t>(10 + k);  // x position
      s[12] = 0;
    }
    return 0;
  });
  const int32_t xBefore = robXPos[1].load();
  const double errorsBefore = numOfErrors[1].load();
  const Packet p = exchange();
  EXPECT_EQ(p[0], 0x27);
  EXPECT_EQ(p[61], 0);
  EXPECT_EQ(p[62], 0);
  EXPECT_EQ(p[63], 0);
  EXPECT_EQ(scripted::slotAddress(p, 0), 0x0A0B);
  const std::vector<uint8_t> zeroEntry = {0, 0, 0, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 1; k < 4; ++k) {
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 1 + 15 * k, p.begin() + 16 + 15 * k), zeroEntry)
        << "slot " << k;
  }
  EXPECT_EQ(robXPos[0].load(), 10);
  EXPECT_EQ(robXPos[1].load(), xBefore) << "a reply to address 0 is no report of entry 1";
  EXPECT_EQ(numOfErrors[1].load(), errorsBefore);

  // The table keeps the entry: in use again, it goes out as it was.
  setRobotAddresses(kAddr, 4);
  const Packet again = exchange();
  EXPECT_EQ(scripted::slotAddress(again, 1), kAddr[1]);
  EXPECT_EQ(again[1 + 15 + 0], 90);
  EXPECT_EQ(again[1 + 15 + 3], 0x53) << "flags and the pending request";
  EXPECT_EQ(again[1 + 15 + 5], 0xB2);
}

// A caller alternates opposite pairs as fast as it can while packets are
// built: each packet carries both speeds of one store, never the new left
// speed with the old right one, by setSpeeds and by setCompletePacket alike.
TEST_F(Exchange, EveryPacketCarriesBothSpeedsOfOneStore) {
  using StoreBoth = void (*)(int address, signed char left, signed char right);
  const StoreBoth stores[] = {setSpeeds, [](int address, signed char left, signed char right) {
                                const unsigned char none[2] = {0, 0};
                                setCompletePacket(address, 0, 0, 0, none, left, right, 0);
                              }};
  constexpr uint8_t kForward = 0x80 | 100, kBackward = 100;  // 100 and -100 on the wire
  for (const StoreBoth store : stores) {
    store(kAddr[0], 100, -100);
    std::atomic<int> forwardFirst{0}, backwardFirst{0}, halfPairs{0};
    scripted::setOnSend([&](const Packet &p) {
      const uint8_t left = p[1 + 5], right = p[1 + 4];
      if (left == kForward && right == kBackward) {
        forwardFirst.fetch_add(1);
      } else if (left == kBackward && right == kForward) {
        backwardFirst.fetch_add(1);
      } else {
        halfPairs.fetch_add(1);
      }
    });
    std::atomic<bool> done{false};
    std::thread caller([&] {
      for (signed char v = -100; !done.load(std::memory_order_relaxed);
           v = static_cast<signed char>(-v)) {
        store(kAddr[0], v, static_cast<signed char>(-v));
      }
    });
    for (int n = 0; n < 50000; ++n) transferData();
    done.store(true);
    caller.join();
    scripted::setOnSend(nullptr);
    EXPECT_EQ(halfPairs.load(), 0);
    EXPECT_GT(forwardFirst.load(), 0);
    EXPECT_GT(backwardFirst.load(), 0) << "the caller's stores came between the packets";
  }
}

TEST_F(Exchange, ServesTheGroupNamedByCurrPacketId) {
  std::array<int, 8> addrs = {1, 2, 3, 4, 0x50, 0x60, 0x70, 0x80};
  setRobotAddresses(addrs.data(), 8);
  enableSleep(0x60);
  currPacketId = 1;
  const Packet p = exchange();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(scripted::slotAddress(p, k), addrs[4 + k]);
  // Only the sleeping robot's own slot takes the sleeping form.
  EXPECT_EQ(p[1 + 15 * 1 + 4], 0x00);
  EXPECT_EQ(p[1 + 15 * 0 + 4], 0x80);
  EXPECT_EQ(p[1 + 15 * 2 + 4], 0x80);
  currPacketId = 0;
  EXPECT_EQ(exchange()[1 + 4], 0x80);
}

}  // namespace
