// What this station does about its robots that another live, serving station
// claims too: by the rule of claim.h it leaves each to the station that goes
// before it (its wheels stopped first) and takes it back once no such
// station claims it, prints one line each time, and tells it all in its
// Station sample.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "claim.h"
#include "quibobus.h"
#include "served-robots.h"

namespace bridge {

class RobotContests {
 public:
  explicit RobotContests(ServedRobots &served);

  // The contests as they stand now (contestsOf); left(address) is called for
  // each robot just before this station leaves it.
  void apply(const std::vector<Contest> &contests, const std::function<void(int)> &left,
             uint64_t nowUs);
  // For the Station sample.
  const std::vector<QuiboBusRobotConflict> &conflicts() const { return conflicts_; }

 private:
  ServedRobots &served_;
  std::map<int, std::string> leftTo_;  // robot -> the station it was left to
  std::vector<QuiboBusRobotConflict> conflicts_;
};

// "robot 7" or "robots 3-5, 9" for addresses in ascending order.
std::string robotList(const std::vector<int> &addresses);

}  // namespace bridge
