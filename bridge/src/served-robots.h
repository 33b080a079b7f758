// The robots of this station in the link's table, each at its place in the
// list it was started with, and those it leaves to another station for now.
// A robot is left in two steps: first its wheels get speed 0, which the
// robot confirms (or a bound passes: its new station may be the one it
// hears), then its entry goes out empty (address 0, all zero), as the
// library's entries beyond the robots in use do, so that no other robot
// moves in the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace bridge {

// How long a robot being left may take to confirm its stop.
inline constexpr uint64_t kYieldStopWaitUs = 1000 * 1000;

class ServedRobots {
 public:
  explicit ServedRobots(std::vector<int> robots);

  const std::vector<int> &all() const { return robots_; }
  // Its place in the list, or -1 for a robot this station was not started for.
  int place(int address) const;
  // Served and not being left to another station: this station commands it.
  bool commands(int address) const;
  // Being left, or left: another station commands it.
  bool left(int address) const;
  // Still in this station's table: commanded, or being left (its stop on the way).
  bool reaches(int address) const;

  // Stops the robot's wheels and, once it confirmed or the wait is over,
  // leaves it to the other station (finishLeaving).
  void leave(int address, uint64_t nowUs);
  // Empties the entries of the robots whose stop is confirmed or overdue;
  // returns their places.
  std::vector<int> finishLeaving(uint64_t nowUs);
  // Back in the table with an entry of its own, wheels stopped until its
  // next command.
  void takeBack(int address);

 private:
  enum class Hold { kServed, kStopping, kLeft };
  void empty(size_t place);

  std::vector<int> robots_;
  std::vector<Hold> hold_;
  std::vector<uint64_t> stopUntilUs_;  // of the robots being left
  std::unordered_map<int, int> places_;
};

}  // namespace bridge
