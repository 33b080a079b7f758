// One exchange at a time, run on the test thread over the scripted transport:
// what goes on the wire and what the table makes of the replies.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "exchange.h"
#include "quibolink.h"
#include "robot-table.h"
#include "scripted-transport.h"
#include "transport.h"

namespace {

using scripted::Packet;

constexpr int kAddr[4] = {0x0101, 0x0202, 0x0303, 0x0404};

class Exchange : public testing::Test {
 protected:
  void SetUp() override {
    scripted::reset();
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
      {{3, 0, 1}, {3, 1, 3}, {3, 1, 3}},                 // earliest delivery: second exchange
      {{3, 0, 1}, {0, 0, 2}, {2, 0, 2}, {7, 1, 3}},       // lost replies keep it at sent twice
      {{0, 0, 1}, {1, 0, 2}, {8, 1, 3}, {0, 1, 3}},       // type 8 answers; delivered stays
  };
  for (size_t n = 0; n < scripts.size(); ++n) {
    resetMessageIsSentFlag(kAddr[0]);
    EXPECT_EQ(messageIsSent(kAddr[0]), 0);
    for (const Step &s : scripts[n]) {
      scripted::setResponder(scripted::answerAll(s.replyType));
      exchange();
      EXPECT_EQ(messageIsSent(kAddr[0]), s.sentAfter) << "script " << n;
      EXPECT_EQ(lastMessageSentFlag[0].load(), s.stateAfter) << "script " << n;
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

TEST_F(Exchange, CalibrationBitGivenWholeGoesOutOnce) {
  for (int n = 0; n < 3; ++n) exchange();  // counters above 2
  const unsigned char flags[2] = {0x10, 0x01};
  setCompletePacket(kAddr[0], 0, 0, 0, flags, 0, 0, 0);
  Packet p = exchange();
  EXPECT_EQ(firstFlagsOnWire(p, 0), 0x10);
  EXPECT_EQ(secondFlagsOnWire(p, 0), 0x01);
  p = exchange();
  EXPECT_EQ(firstFlagsOnWire(p, 0), 0x00);
  EXPECT_EQ(secondFlagsOnWire(p, 0), 0x00);
}

TEST_F(Exchange, CountersWrapModulo256) {
  // After 256 more packets the counter stands at its old value again: a bit
  // given whole then lives for as many packets as it takes to pass 2.
  const uint8_t before = calibrationSent(0);
  for (int n = 0; n < 256; ++n) exchange();
  EXPECT_EQ(calibrationSent(0), before);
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

TEST_F(Exchange, FailedSendStillAdvancesAndCounts) {
  calibrateSensors(kAddr[0]);
  scripted::setSendResult(-7);
  testing::internal::CaptureStdout();
  exchange();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "send error!\n");
  EXPECT_EQ(lastMessageSentFlag[0].load(), kDeliverySentOnce);
  EXPECT_EQ(calibrationSent(0), 1);
  EXPECT_EQ(scripted::exchanges(), 1u) << "the receive still runs";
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
  ASSERT_EQ(lastMessageSentFlag[0].load(), kDeliveryDelivered);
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
    EXPECT_EQ(lastMessageSentFlag[k].load(), kDeliverySentTwice) << "no delivery on a failure";
  }
}

TEST_F(Exchange, PacketFrameAndSlotsOfEntriesBeyondTheCount) {
  const int one[1] = {0x0A0B};
  setRobotAddresses(one, 1);
  setRobotAddress(1, 0x0C0D);  // stored, but beyond the count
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
  const Packet p = exchange();
  EXPECT_EQ(p[0], 0x27);
  EXPECT_EQ(p[61], 0);
  EXPECT_EQ(p[62], 0);
  EXPECT_EQ(p[63], 0);
  EXPECT_EQ(scripted::slotAddress(p, 0), 0x0A0B);
  EXPECT_EQ(scripted::slotAddress(p, 1), 0x0C0D);
  EXPECT_EQ(robXPos[1].load(), 11) << "entries beyond the count still take their replies";
  EXPECT_EQ(robXPos[3].load(), 13);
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
