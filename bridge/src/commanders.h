// Who commanded each robot last, and when: a robot must not drive on with
// nobody steering it, so the wheels of a robot stop when the writer of its
// last command (a RobotCommand or a DeliveryRequest) leaves the bus, and when
// that command is older than the command deadline.
#pragma once

#include <dds/dds.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bridge {

class Commanders {
 public:
  // robots: how many places the station's list has; timeoutUs 0: no deadline.
  Commanders(size_t robots, uint64_t timeoutUs);

  void commanded(int place, dds_instance_handle_t writer, uint64_t nowUs);
  // The places whose last command came from writer; no longer commanded.
  std::vector<int> takeLeftBy(dds_instance_handle_t writer);
  // The places whose last command is older than the deadline; no longer commanded.
  std::vector<int> takeExpired(uint64_t nowUs);
  void forget(int place);
  // This bridge stood still for stallUs: its commanders' renewals may have
  // waited in the same stall, so the deadline counts only the time it ran.
  void credit(uint64_t stallUs);

 private:
  struct Last {
    bool commanded = false;
    dds_instance_handle_t writer = 0;
    uint64_t atUs = 0;
  };
  std::vector<Last> last_;
  uint64_t timeoutUs_;
};

}  // namespace bridge
