// The station's FleetSummary: every robot it commands at a glance (freshness,
// its own share of reply slots and the low link alarm, battery, the kinds of
// report that came, odometry, whether it moves), read from the library's
// table every QUIBOBUS_SUMMARY_PERIOD_MS, for fleet views that need no more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quibobus.h"
#include "quibolink.h"
#include "reply-share.h"
#include "served-robots.h"

namespace bridge {

// What the library's table tells of one robot at a read.
struct RobotReading {
  QuiboRobotStats stats{};
  double linkQuality = 0;
  int battery = 0;
  int32_t leftSteps = 0;
  int32_t rightSteps = 0;
  int32_t odomTheta = 0;
  int32_t odomX = 0;
  int32_t odomY = 0;
};

// One robot's summary, read after read: what it keeps between them is what
// a single read cannot tell (the kinds of report that came, its reply slots
// over the window, the low link alarm between its thresholds, when its
// steps last changed).
class RobotSummarizer {
 public:
  // A report of this kind, the reports-th (the library's count) since it
  // joined the link.
  void reported(int kind, uint64_t reports);
  // The robot's summary at nowUs; servedForUs: how long the station has
  // served, the silence of a robot that never reported.
  QuiboBusRobotSummary summarize(int address, const RobotReading &reading, uint64_t nowUs,
                                 uint64_t servedForUs);

 private:
  // Counters that went down: the robot joined the link anew (its station
  // took it back), and nothing of before counts.
  void countFrom(uint64_t reports);

  uint64_t reports_ = 0;
  uint8_t kinds_ = 0;  // bit 1 << kind
  bus::ReplyShare replies_;
  bool lowLink_ = false;
  bool stepsSeen_ = false;  // steps of an odometry report were read
  int32_t left_ = 0;
  int32_t right_ = 0;
  uint64_t stepsChangedUs_ = 0;
};

class FleetSummary {
 public:
  // startUs: when the station began serving, on the monotonic clock.
  FleetSummary(const std::string &station, const ServedRobots &served, uint64_t startUs);

  // A report of the robot at place that the station published (its kind,
  // and its count of reports).
  void reported(int place, int kind, uint64_t reports);
  // Fills the summary of the robots this station commands now.
  const QuiboBusFleetSummary &read(uint64_t nowUs);

 private:
  const ServedRobots &served_;
  uint64_t startUs_;
  std::vector<RobotSummarizer> robots_;  // by place
  std::vector<QuiboBusRobotSummary> summaries_;
  QuiboBusFleetSummary summary_{};
};

// The alarm bits of a robot (FleetSummary_Constants).
uint8_t alarmsOf(bool reported, uint64_t msSinceReport, bool lowLink, bool batteryKnown,
                 int battery);

}  // namespace bridge
