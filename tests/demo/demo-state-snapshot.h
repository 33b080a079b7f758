// The demo state in one comparable value, for tables of "state before, key,
// state after". The in-process tests stand in for main and set the state up.
#pragma once
#include <cstdint>
#include <ostream>

namespace demotest {

struct Snapshot {
  int left = 0, right = 0, speed = 0;
  int red = 0, green = 0, blue = 0;
  unsigned robot = 0;
  int exit = 0;
  bool operator==(const Snapshot &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Snapshot &s);

// Every demo variable to 0, the addresses to 11, 22, 33, 44.
void resetDemoState();
Snapshot snapshot();
void restore(const Snapshot &s);

}  // namespace demotest
