// A robot's line in its station's FleetSummary, read after read: fields and
// alarms only from the kinds of report that came, the low link alarm from its
// own reply slots between its two thresholds, and moving from its steps.
#include <gtest/gtest.h>

#include "fleet-summary.h"

using bridge::RobotReading;
using bridge::RobotSummarizer;

namespace {

constexpr uint64_t kSecondUs = 1000 * 1000;
constexpr uint64_t kStartUs = 3600 * kSecondUs;
constexpr uint8_t kSilent = quibolink_msg_FleetSummary_Constants_ALARM_SILENT;
constexpr uint8_t kLowLink = quibolink_msg_FleetSummary_Constants_ALARM_LOW_LINK;
constexpr uint8_t kLowBattery = quibolink_msg_FleetSummary_Constants_ALARM_LOW_BATTERY;

constexpr uint8_t bit(int kind) { return static_cast<uint8_t>(1u << kind); }

// A robot with `reports` reports and `lost` lost slots so far, the last of
// this kind, a moment ago.
RobotReading reading(uint64_t reports, uint64_t lost, int kind, int battery = 100) {
  RobotReading r;
  r.stats.reports = reports;
  r.stats.repliesLost = lost;
  r.stats.usSinceReport = 3000;
  r.stats.lastReportType = static_cast<uint32_t>(kind);
  r.linkQuality = 97;
  r.battery = battery;
  r.odomTheta = 90;
  r.odomX = 120;
  r.odomY = -40;
  return r;
}

TEST(FleetSummary, AFieldAndItsAlarmComeOnlyWithAReportOfItsKind) {
  RobotSummarizer robot;
  // The battery reads 0 until a report brought it: no alarm of that.
  auto s = robot.summarize(5, reading(1, 0, QUIBO_REPORT_PROXIMITY, 0), kStartUs, 0);
  EXPECT_EQ(s.address, 5);
  EXPECT_EQ(s.ms_since_report, 3u);
  EXPECT_EQ(s.report_kinds, bit(QUIBO_REPORT_PROXIMITY));
  EXPECT_EQ(s.battery_percent, 0);
  EXPECT_EQ(s.alarms, 0);
  EXPECT_EQ(s.link_quality, 97);
  EXPECT_EQ(s.odom_x, 0) << "odometry before an odometry report";

  // Kinds of report that came between two reads count too.
  robot.reported(QUIBO_REPORT_GROUND_AMBIENT, 2);
  s = robot.summarize(5, reading(3, 0, QUIBO_REPORT_ODOMETRY, 12), kStartUs + 100000, 0);
  EXPECT_EQ(s.report_kinds, bit(QUIBO_REPORT_PROXIMITY) | bit(QUIBO_REPORT_GROUND_AMBIENT) |
                                bit(QUIBO_REPORT_ODOMETRY));
  EXPECT_EQ(s.battery_percent, 12);
  EXPECT_EQ(s.alarms, kLowBattery);
  EXPECT_EQ(s.odom_theta, 90);
  EXPECT_EQ(s.odom_x, 120);
  EXPECT_EQ(s.odom_y, -40);

  // Counters that went down: the robot joined the link anew.
  s = robot.summarize(5, reading(1, 0, QUIBO_REPORT_PROXIMITY, 0), kStartUs + 200000, 0);
  EXPECT_EQ(s.report_kinds, bit(QUIBO_REPORT_PROXIMITY));
  EXPECT_EQ(s.battery_percent, 0);
  EXPECT_EQ(s.alarms, 0);
}

TEST(FleetSummary, ARobotThatNeverReportedIsSilentFromTheStationsStartAndNothingElse) {
  RobotSummarizer robot;
  RobotReading never = reading(0, 50, 0);
  never.stats.usSinceReport = UINT64_MAX;
  auto s = robot.summarize(9, never, kStartUs, 1999 * 1000);
  EXPECT_EQ(s.ms_since_report, quibolink_msg_FleetSummary_Constants_NEVER_REPORTED);
  EXPECT_EQ(s.alarms, 0);
  s = robot.summarize(9, never, kStartUs + 1000, 2000 * 1000);
  EXPECT_EQ(s.alarms, kSilent) << "its lost slots are no link alarm of a robot never heard";
  EXPECT_EQ(s.reply_share, 0);
  EXPECT_EQ(s.link_quality, 0);

  RobotReading old = reading(10, 50, QUIBO_REPORT_PROXIMITY);
  old.stats.usSinceReport = 2500 * 1000;
  EXPECT_EQ(robot.summarize(9, old, kStartUs + 2000, 0).alarms, kSilent);
}

TEST(FleetSummary, TheLowLinkAlarmComesBelowHalfOfItsOwnSlotsAndGoesFromSixtyPercent) {
  RobotSummarizer robot;
  // Each step: the percent of 100 slots a second with a report, for longer
  // than the window, so that the share is the step's; and the alarm.
  const struct {
    int percent;
    bool alarm;
  } steps[] = {{100, false}, {45, true},  {55, true}, {59, true},
               {60, false},  {55, false}, {49, true}};
  uint64_t reports = 0;
  uint64_t lost = 0;
  uint64_t nowUs = kStartUs;
  for (const auto &step : steps) {
    QuiboBusRobotSummary s{};
    for (int second = 0; second <= 10; ++second) {
      nowUs += kSecondUs;
      reports += static_cast<uint64_t>(step.percent);
      lost += static_cast<uint64_t>(100 - step.percent);
      s = robot.summarize(1, reading(reports, lost, QUIBO_REPORT_PROXIMITY), nowUs, 0);
    }
    EXPECT_EQ(s.reply_share, step.percent);
    EXPECT_EQ(s.link_quality, 97) << "the link's quality goes as it is";
    EXPECT_EQ((s.alarms & kLowLink) != 0, step.alarm) << "at " << step.percent << " %";
  }
}

TEST(FleetSummary, ARobotMovesWhileItsStepsChangeAfterItsFirstOdometryReport) {
  RobotSummarizer robot;
  RobotReading r = reading(1, 0, QUIBO_REPORT_PROXIMITY);
  r.leftSteps = 0;
  EXPECT_FALSE(robot.summarize(1, r, kStartUs, 0).moving);
  r = reading(2, 0, QUIBO_REPORT_ODOMETRY);
  r.leftSteps = 400;  // from 0: the first steps tell nothing
  EXPECT_FALSE(robot.summarize(1, r, kStartUs + 100000, 0).moving);
  r.stats.reports = 3;
  EXPECT_FALSE(robot.summarize(1, r, kStartUs + 200000, 0).moving);
  r.leftSteps = 412;
  EXPECT_TRUE(robot.summarize(1, r, kStartUs + 300000, 0).moving);
  EXPECT_TRUE(robot.summarize(1, r, kStartUs + 1299999, 0).moving) << "within a second";
  EXPECT_FALSE(robot.summarize(1, r, kStartUs + 1300000, 0).moving);
}

}  // namespace
