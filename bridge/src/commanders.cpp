// The last commander and command time of each robot.
#include "commanders.h"

namespace bridge {

// Keeps one slot per place, overwritten by a new command, so only the latest writer and time
// count. The take methods clear a slot as they report it, so a loss is reported once until the
// place is commanded again.
Commanders::Commanders(size_t robots, uint64_t timeoutUs) : last_(robots), timeoutUs_(timeoutUs) {}

void Commanders::commanded(int place, dds_instance_handle_t writer, uint64_t nowUs) {
  if (place < 0 || static_cast<size_t>(place) >= last_.size()) return;
  last_[static_cast<size_t>(place)] = {true, writer, nowUs};
}

std::vector<int> Commanders::takeLeftBy(dds_instance_handle_t writer) {
  std::vector<int> places;
  for (size_t i = 0; i < last_.size(); ++i) {
    if (!last_[i].commanded || last_[i].writer != writer) continue;
    last_[i].commanded = false;
    places.push_back(static_cast<int>(i));
  }
  return places;
}

std::vector<int> Commanders::takeExpired(uint64_t nowUs) {
  std::vector<int> places;
  if (timeoutUs_ == 0) return places;
  for (size_t i = 0; i < last_.size(); ++i) {
    // With a deadline of 500000, a command stamped 1000000 expires at 1500000 exactly.
    if (!last_[i].commanded || nowUs - last_[i].atUs < timeoutUs_) continue;
    last_[i].commanded = false;
    places.push_back(static_cast<int>(i));
  }
  return places;
}

void Commanders::forget(int place) {
  if (place >= 0 && static_cast<size_t>(place) < last_.size())
    last_[static_cast<size_t>(place)].commanded = false;
}

// Call it before recording commands that arrive after the stall: a stamp pushed past nowUs would
// wrap the unsigned age in takeExpired.
void Commanders::credit(uint64_t stallUs) {
  for (Last &last : last_) last.atUs += stallUs;
}

}  // namespace bridge
