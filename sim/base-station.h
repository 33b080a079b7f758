// The simulated base station: answers each 64-byte command packet with a
// 64-byte reply packet, one report per command slot, and lets simulated time
// pass between exchanges.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "radio-format.h"
#include "world.h"

namespace sim {

struct RobotLoss {
  uint16_t address = 0;
  double percent = 0;
};

struct LinkSetup {
  double lossPercent = 0;            // share of replies lost, every robot
  std::vector<RobotLoss> robotLoss;  // overrides for single robots
};

class BaseStation {
 public:
  BaseStation(World &world, LinkSetup link) : world_(world), link_(std::move(link)) {}

  // One exchange: lets elapsedUs of simulated time pass with the robots'
  // previous commands, hands each robot its command slot, then fills reply
  // slot k with the next report of the robot of command slot k, or a lost
  // reply (type 0) when that robot is absent, asleep or its reply is lost.
  // A packet without the lead byte 0x27 is answered with four lost replies.
  void exchange(std::span<const uint8_t, kPacketBytes> command,
                std::span<uint8_t, kPacketBytes> reply, int64_t elapsedUs);

 private:
  double lossFraction(uint16_t address) const;

  World &world_;
  LinkSetup link_;
};

}  // namespace sim
