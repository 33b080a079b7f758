// The exchange cycle: the only code that fills TX_buffer's command slots and
// decodes RX_buffer's reply slots.
#include "exchange.h"

#include <span>

#include "clock.h"
#include "command-timeout.h"
#include "delivery-state.h"
#include "link-stats.h"
#include "messages.h"
#include "pacing.h"
#include "packets.h"
#include "pause.h"
#include "recording.h"
#include "reply-fields.h"
#include "robot-table.h"
#include "transport.h"

namespace {

RobotCommand loadCommand(int i, uint64_t txControlWord) {
  RobotCommand c{};
  // Acquire: an address stored after the delivery word was loaded comes with
  // the reset its change began with, which the send's swap then meets.
  c.address = addressOf(robotIdentity[i].load(std::memory_order_acquire));
  // Each word in one load: both wheels' speeds come from one store.
  const uint64_t drive = driveWord[i].load(std::memory_order_relaxed);
  const uint64_t lights = lightsWord[i].load(std::memory_order_relaxed);
  c.leftSpeed = static_cast<int8_t>(byteOf(drive, kLeftSpeedByte));
  c.rightSpeed = static_cast<int8_t>(byteOf(drive, kRightSpeedByte));
  c.sleepEnabled = byteOf(drive, kSleepEnabledByte);
  c.red = byteOf(lights, kRedByte);
  c.green = byteOf(lights, kGreenByte);
  c.blue = byteOf(lights, kBlueByte);
  c.smallLeds = byteOf(lights, kSmallLedsByte);
  c.firstFlags = flagsOf(txControlWord, 0);
  c.secondFlags = flagsOf(txControlWord, 1);
  return c;
}

}  // namespace

unsigned char TX_buffer[kPacketBytes];
unsigned char RX_buffer[kPacketBytes];

void writeLeadByte() { TX_buffer[0] = kLeadByte; }

void transferData() {
  int32_t group = currPacketId.load(std::memory_order_relaxed);
  if (group < 0 || group >= kMaxGroups) group = 0;  // never index outside the table
  const int first = group * kRobotsPerGroup;

  // One count for the whole exchange. Entries beyond it go out as a fresh,
  // all-zero entry would: a robot dropped from the robots in use must not keep
  // getting its last command (or override a robot that moved to another
  // index), and its entry takes no reply.
  const uint32_t inUse = robotsInUse();
  bool used[kRobotsPerGroup];
  uint64_t txControlAtBuild[kRobotsPerGroup] = {};
  uint32_t deliveryAtBuild[kRobotsPerGroup] = {};
  bool sensorBitSent[kRobotsPerGroup] = {};
  bool odometryBitSent[kRobotsPerGroup] = {};
  for (int k = 0; k < kRobotsPerGroup; ++k) {
    const int i = first + k;
    used[k] = static_cast<uint32_t>(i) < inUse;
    RobotCommand command{};
    if (used[k]) {
      // The delivery word first: a packet that counts toward a reset is built
      // from what the caller wrote before that reset, flags included.
      deliveryAtBuild[k] = lastMessageSentFlag[i].load();
      txControlAtBuild[k] = txControl[i].load();
      command = loadCommand(i, txControlAtBuild[k]);
      startCleanIfJoined(i, command.address);
      // The sleeping form leaves out the second flags byte, odometry request and all.
      sensorBitSent[k] = carriesSensorCalibration(txControlAtBuild[k]);
      odometryBitSent[k] =
          command.sleepEnabled != 1 && carriesOdometryCalibration(txControlAtBuild[k]);
    } else {
      markNotInUse(i);
    }
    buildCommandSlot(command, std::span<uint8_t, kCommandSlotBytes>(
                                  TX_buffer + commandSlotOffset(k), kCommandSlotBytes));
  }
  endPacketBuild();

  // A packet that did not leave moves no delivery state and counts against no
  // calibration request.
  countUp(exchangesMade);
  const bool sent = usb_send(TX_buffer, kCommandDataBytes) >= 0;
  // A base station gone is told once, by the thread.
  if (!sent) {
    if (usb_is_open()) report(Message::SendFailed);
    countUp(sendsFailed);
  }
  bool news = false;  // a report decoded or a delivery state moved: a waiting program looks
  for (int k = 0; sent && k < kRobotsPerGroup; ++k) {
    if (!used[k]) continue;
    if (advanceDeliveryAtSend(first + k, deliveryAtBuild[k])) news = true;
    countCalibrationPackets(first + k, txControlAtBuild[k], sensorBitSent[k], odometryBitSent[k]);
  }

  // A slot that the transfer does not fill then reads as a lost reply, and no
  // earlier report is decoded twice.
  for (int k = 0; k < kRobotsPerGroup; ++k) RX_buffer[replySlotOffset(k)] = 0;
  // A failed or short receive may leave bytes of an earlier reply behind any
  // slot: every slot of it is a lost reply, nothing is decoded.
  const int receiveResult = usb_receive(RX_buffer, kPacketBytes);
  const bool received = receiveResult >= 0;
  if (!received) {
    if (usb_is_open()) report(Message::ReceiveFailed);
    countUp(receivesFailed);
  }
  // The exchange's one clock reading: the start of its submission, which the
  // pacing counts from too; for a packet that was never submitted, now.
  const uint64_t submittedUs = takePacketSubmission();
  const uint64_t atUs = submittedUs != 0 ? submittedUs : monotonicMicros();
  recordExchange(TX_buffer, RX_buffer, receiveResult, submittedUs);

  bool deliveredNow = false;
  for (int k = 0; k < kRobotsPerGroup; ++k) {
    if (!used[k]) continue;
    const int i = first + k;
    std::span<const uint8_t, kReplySlotBytes> slot(RX_buffer + replySlotOffset(k), kReplySlotBytes);
    if (!received || !isReport(slot)) {
      countLostReply(i);
      continue;
    }
    news = true;
    recordReport(i, slot[0], atUs);
    if (advanceDeliveryAtReport(i, atUs)) deliveredNow = true;
    decodeReport(slot, i);
  }
  // Once the reports are in the table: a waiter woken now reads them.
  if (deliveredNow) bumpWakeWord(deliveryChanges);
  // The deadline applies from the robot's next packet on.
  for (int k = 0; k < kRobotsPerGroup; ++k) {
    if (used[k]) keepCommandDeadline(first + k, atUs);
  }
  lastExchange = ExchangeOutcome{sent && received, news, atUs};

  for (int k = 0; sent && k < kRobotsPerGroup; ++k) {
    if (used[k]) endCalibrationRequests(first + k, sensorBitSent[k], odometryBitSent[k]);
  }
}
