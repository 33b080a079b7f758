// Leaving robots to the station that keeps them, and taking them back.
#include "robot-contests.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "bridge-lines.h"

namespace bridge {

std::string robotList(const std::vector<int> &addresses) {
  std::string text = addresses.size() == 1 ? "robot " : "robots ";
  for (size_t i = 0; i < addresses.size();) {
    // j runs to the last address of the consecutive run that starts at i; an unsorted list would
    // still print, but with its runs split.
    size_t j = i;
    while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1) ++j;
    if (i > 0) text += ", ";
    text += std::to_string(addresses[i]);
    if (j > i) text += "-" + std::to_string(addresses[j]);
    i = j + 1;
  }
  return text;
}

RobotContests::RobotContests(ServedRobots &served) : served_(served) {}

namespace {

const char *reasonText(KeptFor why) {
  switch (why) {
    case KeptFor::kLinkRuns:
      return "whose link runs";
    case KeptFor::kStartedFirst:
      return "which started first";
    // Leaves the switch for the final return, which also gives every path out of the function a
    // value.
    case KeptFor::kGuid:
      break;
  }
  return "which started at the same time";
}

}  // namespace

// Compares the contests of now with leftTo_, the outcome of the last call, and acts on the
// differences alone: a robot that stays left to the same station causes no line and no new stop.
// Robots are grouped by station, host and reason, so that each group gets one line.
void RobotContests::apply(const std::vector<Contest> &contests,
                          const std::function<void(int)> &left, uint64_t nowUs) {
  // Robots to leave and to take back, by the station concerned and why.
  std::map<std::tuple<std::string, std::string, KeptFor>, std::vector<int>> leaving;
  std::map<std::string, std::vector<int>> back;
  std::map<int, std::string> nowLeftTo;
  conflicts_.clear();
  for (const Contest &c : contests) {
    QuiboBusRobotConflict conflict{};
    conflict.address = c.address;
    std::snprintf(conflict.station, sizeof conflict.station, "%s", c.station.c_str());
    conflict.yielded = c.yielded;
    conflicts_.push_back(conflict);
    // A contest this station wins is still published among the conflicts, but changes nothing
    // about who commands the robot.
    if (!c.yielded) continue;
    nowLeftTo[c.address] = c.station;
    const auto was = leftTo_.find(c.address);
    // Also true when the robot passes from one other station to another. With 7 left to A before
    // and to B now, a new line names B, while the loop below finds 7 already left and does not
    // stop it again.
    if (was == leftTo_.end() || was->second != c.station)
      leaving[{c.station, c.host, c.why}].push_back(c.address);
  }
  for (const auto &[address, station] : leftTo_) {
    if (!nowLeftTo.contains(address)) back[station].push_back(address);
  }
  for (auto &[who, robots] : leaving) {
    std::sort(robots.begin(), robots.end());
    for (int address : robots) {
      if (served_.left(address)) continue;  // already left, to another station
      // Called while the robot still counts as commanded here, since leave() changes that at once.
      left(address);
      // Only sends the stop and starts the wait; the table entry is emptied later, by
      // finishLeaving().
      served_.leave(address, nowUs);
    }
    const auto &[station, host, why] = who;
    const std::string line = "quibobridge: " + robotList(robots) +
                             (robots.size() == 1 ? " is" : " are") + " also served by station " +
                             station + " on host " + host + ", " + reasonText(why) + "; leaving " +
                             (robots.size() == 1 ? "it" : "them") + " to " + station;
    busLine("contest " + line, line);
  }
  for (auto &[station, robots] : back) {
    std::sort(robots.begin(), robots.end());
    // Works at either stage: a robot still stopping keeps its entry, and one fully left gets its
    // address set again.
    for (int address : robots) served_.takeBack(address);
    const std::string line = "quibobridge: " + robotList(robots) +
                             (robots.size() == 1 ? " is" : " are") +
                             " no longer served by station " + station + "; serving " +
                             (robots.size() == 1 ? "it" : "them") + " again";
    busLine("contest " + line, line);
  }
  // Comes last, because both comparisons above need the previous outcome.
  leftTo_ = std::move(nowLeftTo);
}

}  // namespace bridge
