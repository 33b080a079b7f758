// Held robots by place.
#include "holds.h"

#include <algorithm>
#include <cstdio>

namespace bridge {

Holds::Holds(size_t robots) : held_(robots, false) {}

// Refuses a place outside the list and a robot already held, so a repeated hold returns false and
// changes nothing.
bool Holds::hold(int place) {
  if (place < 0 || static_cast<size_t>(place) >= held_.size() || held_[static_cast<size_t>(place)])
    return false;
  held_[static_cast<size_t>(place)] = true;
  return true;
}

bool Holds::release(int place) {
  if (!held(place)) return false;
  held_[static_cast<size_t>(place)] = false;
  return true;
}

// The range is tested before the index is used, so place -1, which ServedRobots::place gives for
// an unknown address, is simply not held; release() relies on this check too.
bool Holds::held(int place) const {
  return place >= 0 && static_cast<size_t>(place) < held_.size() &&
         held_[static_cast<size_t>(place)];
}

void Holds::write(dds_entity_t writer, const std::string &station, const std::vector<int> &robots) {
  list_.clear();
  // The index i is the place in both lists, so robots must be in the order the places were given
  // out.
  for (size_t i = 0; i < robots.size() && i < held_.size(); ++i) {
    if (held_[i]) list_.push_back(robots[i]);
  }
  QuiboBusStationHolds sample{};
  std::snprintf(sample.station, sizeof sample.station, "%s", station.c_str());
  sample.held._length = sample.held._maximum = static_cast<uint32_t>(list_.size());
  sample.held._buffer = list_.data();
  // The sample only borrows the storage of list_, which keeps ownership; with _release true,
  // freeing the sample's contents would free that buffer as well.
  sample.held._release = false;
  dds_write(writer, &sample);
}

std::string holderText(const char (&holder)[64]) {
  std::string text;
  // The size bound ends the loop even when the array holds no terminator.
  for (size_t i = 0; i < sizeof holder && holder[i] != '\0'; ++i) {
    // Bytes above 127 become '?' whether char is signed (they are negative, below ' ') or unsigned
    // (they fail the < 127 test).
    text += holder[i] >= ' ' && holder[i] < 127 ? holder[i] : '?';
  }
  return text.empty() ? "(unnamed)" : text;
}

std::string addressRanges(std::vector<int> addresses) {
  std::sort(addresses.begin(), addresses.end());
  // Duplicates must go, as an equal neighbour would break a run: 140, 102, 101, 102 gives
  // "101-102, 140".
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  std::string text;
  for (size_t i = 0; i < addresses.size(); ++i) {
    size_t j = i;
    while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(addresses[i]);
    if (j > i) text += "-" + std::to_string(addresses[j]);
    i = j;
  }
  return text;
}

}  // namespace bridge
