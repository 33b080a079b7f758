// Confirmed deliveries of one complete command to one robot, many robots at
// once, without shrinking the link's robot table: the command goes into the
// robot's entry, the library's delivery state is reset, and the bridge's loop
// polls it until the robot has it or the time-out passes. A request answered
// by another station gets no answer here, and one whose time-out passed on
// the way (in a stall, or a network that held it) is answered timed out
// without touching the robot.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "answered-elsewhere.h"
#include "options.h"
#include "quibobus.h"

namespace bridge {

class Deliveries {
 public:
  Deliveries(dds_entity_t resultWriter, std::string station, const AnsweredElsewhere &elsewhere);

  // A request for a robot this station commands (the caller leaves out the
  // others: their own station answers), written ageUs ago. A delivery still
  // pending for the robot is superseded. False when it was not acted on:
  // answered elsewhere, or past its time-out already (answered so).
  bool start(const QuiboBusDeliveryRequest &request, uint64_t ageUs, uint64_t nowUs);
  // A request that a later command replaced before it could start.
  void answerSuperseded(const QuiboBusDeliveryRequest &request, uint64_t ageUs);
  // A request for a held robot: answered HELD at once, its command not taken.
  void refuseHeld(const QuiboBusDeliveryRequest &request);
  // Another command replaced the robot's: its pending delivery is superseded.
  void supersede(int address, uint64_t nowUs);
  void supersedeAll(uint64_t nowUs);
  // The station leaves the robot to another, which answers for it: its
  // pending delivery ends without a result.
  void drop(int address);
  // Answers every delivery that completed or timed out by now.
  void poll(uint64_t nowUs);

 private:
  struct Pending {
    bool active = false;
    uint64_t requestId = 0;
    int address = 0;
    uint64_t startedUs = 0;
    uint64_t deadlineUs = 0;
  };
  void finish(Pending &pending, uint8_t status, uint64_t latencyUs);
  void answer(uint64_t requestId, int address, uint8_t status, uint64_t latencyUs);

  dds_entity_t resultWriter_;
  std::string station_;
  const AnsweredElsewhere &elsewhere_;
  std::array<Pending, kMaxRobots> pending_{};  // by robot index in the link's table
};

}  // namespace bridge
