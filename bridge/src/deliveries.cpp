// Delivery requests and their results.
#include "deliveries.h"

#include <cstdio>
#include <utility>

#include "quibolink.h"

namespace bridge {

Deliveries::Deliveries(dds_entity_t resultWriter, std::string station)
    : resultWriter_(resultWriter), station_(std::move(station)) {}

void Deliveries::start(const QuiboBusDeliveryRequest &request, uint64_t nowUs) {
  const int id = getIdFromAddress(request.address);
  if (id < 0 || id >= kMaxRobots) return;
  Pending &pending = pending_[static_cast<size_t>(id)];
  if (pending.active)
    finish(pending, quibolink_msg_DeliveryResult_Constants_SUPERSEDED, nowUs - pending.startedUs);
  setCompletePacket(request.address, request.red, request.green, request.blue, request.flags,
                    request.left_speed, request.right_speed, request.small_leds);
  // After the command: only packets built from here on count, and they carry it.
  resetMessageIsSentFlag(request.address);
  pending = {true, request.request_id, request.address, nowUs,
             nowUs + uint64_t{request.timeout_ms} * 1000};
}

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

void Deliveries::finish(Pending &pending, uint8_t status, uint64_t latencyUs) {
  QuiboBusDeliveryResult result{};
  result.request_id = pending.requestId;
  result.address = pending.address;
  std::snprintf(result.station, sizeof result.station, "%s", station_.c_str());
  result.status = status;
  result.latency_us = latencyUs;
  dds_write(resultWriter_, &result);
  pending.active = false;
}

}  // namespace bridge
