// Delivery requests that reach the bridge late: older than a lease, they
// crossed a stall of this bridge or a split of the network, long enough for
// another station to have taken the robot and answered them. Each waits
// kLateHoldUs, while the bridge reads the bus again (the others' Stations,
// and the results their writers kept), before the bridge acts on it.
#pragma once

#include <dds/dds.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "quibobus.h"

namespace bridge {

// Longer than a healed split takes to be seen (discovery, then a Station
// period): the contest and the others' answers are known by then.
inline constexpr uint64_t kLateRequestUs = QUIBOBUS_LEASE_MS * 1000;
inline constexpr uint64_t kLateHoldUs = 4000 * 1000;

struct LateRequest {
  QuiboBusDeliveryRequest request{};
  dds_instance_handle_t writer = 0;
  uint64_t takenUs = 0;  // when the bridge took it
  uint64_t ageUs = 0;    // how old it was then
};

class LateRequests {
 public:
  void hold(const LateRequest &late) { held_.push_back(late); }
  // Those whose wait is over, oldest first.
  std::vector<LateRequest> due(uint64_t nowUs);

 private:
  std::deque<LateRequest> held_;  // in the order taken
};

}  // namespace bridge
