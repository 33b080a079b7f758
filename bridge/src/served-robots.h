// The robots of this station in the link's table, each at its place in the
// list it was started with, and those it leaves to another station for now.
// A robot left to another station gets no further packet: its entry goes out
// empty (address 0, all zero), as the library's entries beyond the robots in
// use do, so that no other robot moves in the table.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace bridge {

class ServedRobots {
 public:
  explicit ServedRobots(std::vector<int> robots);

  const std::vector<int> &all() const { return robots_; }
  // Its place in the list, or -1 for a robot this station was not started for.
  int place(int address) const;
  // Served and not left to another station: this station commands it.
  bool commands(int address) const;
  bool left(int address) const;

  // No further packet for the robot, not even a stop: its wheels stay as they are.
  void leave(int address);
  // Back in the table with an entry of its own, all zero: its wheels stop
  // until its next command.
  void takeBack(int address);

 private:
  std::vector<int> robots_;
  std::vector<bool> left_;
  std::unordered_map<int, int> places_;
};

}  // namespace bridge
