// Command packet in, reply packet out.
#include "base-station.h"

#include <algorithm>

namespace sim {

double BaseStation::lossFraction(uint16_t address) const {
  for (const RobotLoss &l : link_.robotLoss) {
    if (l.address == address) return l.percent / 100.0;
  }
  return link_.lossPercent / 100.0;
}

void BaseStation::exchange(std::span<const uint8_t, kPacketBytes> command,
                           std::span<uint8_t, kPacketBytes> reply, int64_t elapsedUs) {
  world_.advance(elapsedUs);
  std::fill(reply.begin(), reply.end(), uint8_t{0});
  if (command[0] != kCommandLeadByte) return;

  // All four robots take their commands first: a report then shows every
  // robot of the group as commanded.
  SimRobot *robot[kSlotsPerPacket];
  for (int k = 0; k < kSlotsPerPacket; ++k) {
    const Command c = readCommandSlot(
        command.subspan(static_cast<size_t>(commandSlotStart(k))).first<kCommandSlotBytes>());
    robot[k] = world_.findOrJoin(c.address);
    if (robot[k]) robot[k]->receive(c);
  }
  for (int k = 0; k < kSlotsPerPacket; ++k) {
    auto slot = reply.subspan(static_cast<size_t>(replySlotStart(k))).first<kReplySlotBytes>();
    SimRobot *r = robot[k];
    if (!r || r->asleep()) {
      writeLost(slot);
      continue;
    }
    // The robot sends its report either way; the radio may lose it.
    const uint8_t type = r->takeNextReportType();
    if (world_.loss().uniform() < lossFraction(r->address())) {
      writeLost(slot);
      continue;
    }
    writeReport(type, r->readings(world_.surroundings(), world_.robots(), world_.noise()), slot);
  }
}

}  // namespace sim
