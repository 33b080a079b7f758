// Leaving robots to another station and taking them back, in the library's table.
#include "served-robots.h"

#include <utility>

#include "quibolink.h"

namespace bridge {

ServedRobots::ServedRobots(std::vector<int> robots)
    : robots_(std::move(robots)), left_(robots_.size(), false) {
  for (size_t i = 0; i < robots_.size(); ++i) places_.emplace(robots_[i], static_cast<int>(i));
}

int ServedRobots::place(int address) const {
  const auto it = places_.find(address);
  return it == places_.end() ? -1 : it->second;
}

bool ServedRobots::commands(int address) const {
  const int i = place(address);
  return i >= 0 && !left_[static_cast<size_t>(i)];
}

bool ServedRobots::left(int address) const {
  const int i = place(address);
  return i >= 0 && left_[static_cast<size_t>(i)];
}

void ServedRobots::leave(int address) {
  const int i = place(address);
  if (i < 0 || left_[static_cast<size_t>(i)]) return;
  left_[static_cast<size_t>(i)] = true;
  // Paused, so that no packet carries the emptied entry to the robot itself.
  stopTransferData();
  const unsigned char noFlags[2] = {0, 0};
  setCompletePacket(address, 0, 0, 0, noFlags, 0, 0, 0);
  setRobotAddress(i, 0);
  resumeTransferData();
}

void ServedRobots::takeBack(int address) {
  const int i = place(address);
  if (i < 0 || !left_[static_cast<size_t>(i)]) return;
  left_[static_cast<size_t>(i)] = false;
  setRobotAddress(i, address);
}

}  // namespace bridge
