// The robots of this station held at wheels 0 by a RobotHold_, by place in
// its list: a held robot takes no command and no delivery until a release
// comes. Nothing else ends a hold (not its writer leaving the bus, nor the
// command deadline), and a hold outlives the robot being left to another
// station for a while.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quibobus.h"

namespace bridge {

class Holds {
 public:
  explicit Holds(size_t robots);

  // Each true when it changed something.
  bool hold(int place);
  bool release(int place);
  bool held(int place) const;

  // Publishes the station's StationHolds: its held robots, in the order of
  // robots (its list).
  void write(dds_entity_t writer, const std::string &station, const std::vector<int> &robots);

 private:
  std::vector<bool> held_;
  std::vector<int32_t> list_;
};

// A RobotHold_'s holder as the station's lines show it: printable ASCII
// alone, "(unnamed)" for none; it comes from anyone on the bus.
std::string holderText(const char (&holder)[64]);

// "101-120, 140": addresses in ranges, for the station's lines.
std::string addressRanges(std::vector<int> addresses);

}  // namespace bridge
