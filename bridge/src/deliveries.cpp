// Delivery requests and their results.
#include "deliveries.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "quibolink.h"

namespace bridge {

// Tracks at most one pending delivery per robot, from the request to its single result. start()
// hands the command to the link and fills the robot's slot; poll() must then be called repeatedly
// to notice delivery or time-out, while a newer command ends the slot early. Results go out
// through answer(), which stays silent for requests answered elsewhere. The elsewhere object is
// held by reference and must outlive this one.
Deliveries::Deliveries(dds_entity_t resultWriter, std::string station,
                       const AnsweredElsewhere &elsewhere)
    : resultWriter_(resultWriter), station_(std::move(station)), elsewhere_(elsewhere) {}

bool Deliveries::start(const QuiboBusDeliveryRequest &request, uint64_t ageUs, uint64_t nowUs) {
  const int id = getIdFromAddress(request.address);
  if (id < 0 || id >= kMaxRobots || elsewhere_.contains(request.request_id)) return false;
  // This also keeps the deadline below from falling before nowUs. A timeout_ms of 0 always ends
  // here, since no age is less than 0.
  if (ageUs >= uint64_t{request.timeout_ms} * 1000) {
    answer(request.request_id, request.address, quibolink_msg_DeliveryResult_Constants_TIMED_OUT,
           ageUs);
    return false;
  }
  // With a time-out of 500 ms and an age of 200 ms, the slot gets a start 200 ms before nowUs and
  // a deadline 300 ms after it.
  Pending &pending = pending_[static_cast<size_t>(id)];
  if (pending.active)
    finish(pending, quibolink_msg_DeliveryResult_Constants_SUPERSEDED, nowUs - pending.startedUs);
  setCompletePacket(request.address, request.red, request.green, request.blue, request.flags,
                    request.left_speed, request.right_speed, request.small_leds);
  // After the command: only packets built from here on count, and they carry it.
  resetMessageIsSentFlag(request.address);
  // The time-out counts from when the request was written.
  pending = {true, request.request_id, request.address, nowUs - std::min(ageUs, nowUs),
             nowUs + uint64_t{request.timeout_ms} * 1000 - ageUs};
  return true;
}

void Deliveries::answerSuperseded(const QuiboBusDeliveryRequest &request, uint64_t ageUs) {
  answer(request.request_id, request.address, quibolink_msg_DeliveryResult_Constants_SUPERSEDED,
         ageUs);
}

// Works on a temporary slot, so a delivery already pending for the robot is left as it was.
void Deliveries::refuseHeld(const QuiboBusDeliveryRequest &request) {
  Pending refused{true, request.request_id, request.address, 0, 0};
  finish(refused, quibolink_msg_DeliveryResult_Constants_HELD, 0);
}

void Deliveries::supersede(int address, uint64_t nowUs) {
  const int id = getIdFromAddress(address);
  if (id < 0 || id >= kMaxRobots) return;
  Pending &pending = pending_[static_cast<size_t>(id)];
  if (pending.active)
    finish(pending, quibolink_msg_DeliveryResult_Constants_SUPERSEDED, nowUs - pending.startedUs);
}

void Deliveries::drop(int address) {
  const int id = getIdFromAddress(address);
  if (id >= 0 && id < kMaxRobots) pending_[static_cast<size_t>(id)].active = false;
}

void Deliveries::supersedeAll(uint64_t nowUs) {
  for (Pending &pending : pending_) {
    if (pending.active)
      finish(pending, quibolink_msg_DeliveryResult_Constants_SUPERSEDED, nowUs - pending.startedUs);
  }
}

void Deliveries::poll(uint64_t nowUs) {
  for (Pending &pending : pending_) {
    if (!pending.active) continue;
    // Delivery is tested before the deadline, so a command found delivered in a late poll still
    // counts as DELIVERED. Its latency is the link's own measurement, while the other outcomes
    // report the time since the request was written.
    if (messageIsSent(pending.address) == 1) {
      QuiboRobotStats stats{};
      stats.size = sizeof stats;
      getRobotStats(pending.address, &stats);
      finish(pending, quibolink_msg_DeliveryResult_Constants_DELIVERED, stats.deliveryLatencyUs);
    } else if (nowUs >= pending.deadlineUs) {
      finish(pending, quibolink_msg_DeliveryResult_Constants_TIMED_OUT, nowUs - pending.startedUs);
    }
  }
}

// The slot is freed even when answer() then sends nothing because another station has answered.
void Deliveries::finish(Pending &pending, uint8_t status, uint64_t latencyUs) {
  pending.active = false;
  answer(pending.requestId, pending.address, status, latencyUs);
}

void Deliveries::answer(uint64_t requestId, int address, uint8_t status, uint64_t latencyUs) {
  if (elsewhere_.contains(requestId)) return;  // one answer per request
  QuiboBusDeliveryResult result{};
  result.request_id = requestId;
  result.address = address;
  // A station name longer than the field is cut short, still with its terminating zero.
  std::snprintf(result.station, sizeof result.station, "%s", station_.c_str());
  result.status = status;
  result.latency_us = latencyUs;
  dds_write(resultWriter_, &result);
}

}  // namespace bridge
