// Leaving robots to another station and taking them back, in the library's table.
#include "served-robots.h"

#include <utility>

#include "quibolink.h"

namespace bridge {

ServedRobots::ServedRobots(std::vector<int> robots)
    : robots_(std::move(robots)),
      hold_(robots_.size(), Hold::kServed),
      stopUntilUs_(robots_.size(), 0) {
  for (size_t i = 0; i < robots_.size(); ++i) places_.emplace(robots_[i], static_cast<int>(i));
}

int ServedRobots::place(int address) const {
  const auto it = places_.find(address);
  return it == places_.end() ? -1 : it->second;
}

bool ServedRobots::commands(int address) const {
  const int i = place(address);
  return i >= 0 && hold_[static_cast<size_t>(i)] == Hold::kServed;
}

bool ServedRobots::left(int address) const {
  const int i = place(address);
  return i >= 0 && hold_[static_cast<size_t>(i)] != Hold::kServed;
}

bool ServedRobots::reaches(int address) const {
  const int i = place(address);
  return i >= 0 && hold_[static_cast<size_t>(i)] != Hold::kLeft;
}

void ServedRobots::leave(int address, uint64_t nowUs) {
  const int i = place(address);
  if (i < 0 || hold_[static_cast<size_t>(i)] != Hold::kServed) return;
  // A robot handed over must not drive on a command that nobody renews:
  // its wheels stop first, LEDs as they are.
  setLeftSpeed(address, 0);
  setRightSpeed(address, 0);
  resetMessageIsSentFlag(address);
  hold_[static_cast<size_t>(i)] = Hold::kStopping;
  stopUntilUs_[static_cast<size_t>(i)] = nowUs + kYieldStopWaitUs;
}

std::vector<int> ServedRobots::finishLeaving(uint64_t nowUs) {
  std::vector<int> places;
  for (size_t i = 0; i < robots_.size(); ++i) {
    if (hold_[i] != Hold::kStopping) continue;
    if (messageIsSent(robots_[i]) != 1 && nowUs < stopUntilUs_[i]) continue;
    empty(i);
    places.push_back(static_cast<int>(i));
  }
  return places;
}

void ServedRobots::empty(size_t i) {
  hold_[i] = Hold::kLeft;
  // Paused, so that no packet carries the emptied entry to the robot itself.
  stopTransferData();
  const unsigned char noFlags[2] = {0, 0};
  setCompletePacket(robots_[i], 0, 0, 0, noFlags, 0, 0, 0);
  setRobotAddress(static_cast<int>(i), 0);
  resumeTransferData();
}

void ServedRobots::takeBack(int address) {
  const int i = place(address);
  if (i < 0) return;
  const Hold was = hold_[static_cast<size_t>(i)];
  hold_[static_cast<size_t>(i)] = Hold::kServed;
  // One being left still has its entry, wheels stopped.
  if (was == Hold::kLeft) setRobotAddress(i, address);
}

}  // namespace bridge
