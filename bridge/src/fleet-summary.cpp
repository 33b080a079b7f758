// FleetSummary from the library's getters.
#include "fleet-summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bridge {

namespace {

// A robot whose wheel steps changed this recently moves.
constexpr uint64_t kMovingWithinUs = 1000 * 1000;

// A kind outside the range gives 0, so or-ing it in changes nothing and the shift never sees an
// unexpected count.
constexpr uint8_t kindBit(int kind) {
  return kind >= QUIBO_REPORT_PROXIMITY && kind <= QUIBO_REPORT_ODOMETRY
             ? static_cast<uint8_t>(1u << kind)
             : 0;
}

// Rounds before clamping, so 99.5 gives 100 and -3 gives 0, and the value fits the byte before it
// is narrowed.
uint8_t wholePercent(double percent) {
  return static_cast<uint8_t>(std::clamp(std::lround(percent), 0L, 100L));
}

// Gathers the link's values in one go, so that summarize() can work from its arguments and its own
// history without calling the link.
RobotReading readingOf(int address, const QuiboRobotStats &stats) {
  RobotReading r;
  r.stats = stats;
  r.linkQuality = getRFQuality(address);
  getBatteryAdc(address);  // brings the percentage up to date
  r.battery = getBatteryPercent(address);
  r.leftSteps = getLeftMotSteps(address);
  r.rightSteps = getRightMotSteps(address);
  r.odomTheta = getOdomTheta(address);
  r.odomX = getOdomXpos(address);
  r.odomY = getOdomYpos(address);
  return r;
}

}  // namespace

// Silence is judged even for a robot that never reported, by the time the station has served it.
// The other alarms need a report first, as there is nothing yet to judge them by.
uint8_t alarmsOf(bool reported, uint64_t msSinceReport, bool lowLink, bool batteryKnown,
                 int battery) {
  uint8_t alarms = 0;
  if (msSinceReport >= QUIBOBUS_SILENT_AFTER_MS)
    alarms |= quibolink_msg_FleetSummary_Constants_ALARM_SILENT;
  if (!reported) return alarms;
  if (lowLink) alarms |= quibolink_msg_FleetSummary_Constants_ALARM_LOW_LINK;
  if (batteryKnown && battery < QUIBOBUS_LOW_BATTERY_PERCENT)
    alarms |= quibolink_msg_FleetSummary_Constants_ALARM_LOW_BATTERY;
  return alarms;
}

// A count that goes down, say from 120 to 3, means the link began counting anew, so the whole
// history is dropped: kinds, reply share, link alarm and steps. Callers run this before adding a
// kind, or the reset would wipe it.
void RobotSummarizer::countFrom(uint64_t reports) {
  if (reports < reports_) *this = RobotSummarizer{};
  reports_ = reports;
}

// Collects kinds as reports arrive, because summarize() sees only the last one and would miss
// another that came in between.
void RobotSummarizer::reported(int kind, uint64_t reports) {
  countFrom(reports);
  kinds_ |= kindBit(kind);
}

QuiboBusRobotSummary RobotSummarizer::summarize(int address, const RobotReading &reading,
                                                uint64_t nowUs, uint64_t servedForUs) {
  const QuiboRobotStats &stats = reading.stats;
  countFrom(stats.reports);
  kinds_ |= kindBit(static_cast<int>(stats.lastReportType));
  replies_.add(bus::ReplyShare::TimePoint(std::chrono::microseconds(nowUs)), stats.reports,
               stats.repliesLost);
  const double share = replies_.percent();
  // The previous state goes in with the new share, so lowLink_ has to be kept from one summary to
  // the next.
  lowLink_ = bus::lowLinkAfter(lowLink_, share);

  QuiboBusRobotSummary r{};
  r.address = address;
  const bool reported = stats.usSinceReport != UINT64_MAX;
  // Before its first report a robot has been silent since the station began.
  const uint64_t silentMs = (reported ? stats.usSinceReport : servedForUs) / 1000;
  // A silence of 2500000 us gives 2500; the cap keeps a very long one from reaching UINT32_MAX.
  r.ms_since_report = reported ? static_cast<uint32_t>(std::min<uint64_t>(silentMs, UINT32_MAX - 1))
                               : quibolink_msg_FleetSummary_Constants_NEVER_REPORTED;
  // Until a report of this kind has come, the battery stays 0 in the summary and must not raise
  // the low battery alarm.
  const bool batteryKnown = (kinds_ & kindBit(QUIBO_REPORT_GROUND_AMBIENT)) != 0;
  const bool located = (kinds_ & kindBit(QUIBO_REPORT_ODOMETRY)) != 0;
  if (reported) {
    r.link_quality = wholePercent(reading.linkQuality);
    r.reply_share = wholePercent(share);
    r.report_kinds = kinds_;
    if (batteryKnown) r.battery_percent = wholePercent(reading.battery);
  }
  if (reported && located) {
    r.odom_theta = reading.odomTheta;
    r.odom_x = reading.odomX;
    r.odom_y = reading.odomY;
    // Steps before the first odometry report are 0, not a position: a
    // change tells only from there on.
    if (stepsSeen_ && (reading.leftSteps != left_ || reading.rightSteps != right_))
      stepsChangedUs_ = nowUs;
    stepsSeen_ = true;
    left_ = reading.leftSteps;
    right_ = reading.rightSteps;
    // 0 stands for no change seen yet. A change noticed at 5000000 counts as moving up to, but not
    // including, 6000000.
    r.moving = stepsChangedUs_ != 0 && nowUs - stepsChangedUs_ < kMovingWithinUs;
  }
  // Takes the rounded battery figure, so the alarm agrees with the percentage published beside it.
  r.alarms = alarmsOf(reported, silentMs, lowLink_, batteryKnown, r.battery_percent);
  return r;
}

FleetSummary::FleetSummary(const std::string &station, const ServedRobots &served, uint64_t startUs)
    : served_(served), startUs_(startUs), robots_(served.all().size()) {
  summaries_.reserve(served.all().size());
  std::snprintf(summary_.station, sizeof summary_.station, "%s", station.c_str());
}

void FleetSummary::reported(int place, int kind, uint64_t reports) {
  if (place >= 0 && static_cast<size_t>(place) < robots_.size())
    robots_[static_cast<size_t>(place)].reported(kind, reports);
}

// The result points into summaries_ and is overwritten by the next call, so use it before reading
// again.
const QuiboBusFleetSummary &FleetSummary::read(uint64_t nowUs) {
  summaries_.clear();
  const std::vector<int> &all = served_.all();
  for (size_t i = 0; i < all.size(); ++i) {
    const int address = all[i];
    QuiboRobotStats stats{};
    stats.size = sizeof stats;
    // A skipped robot is left out of the summary but keeps its summarizer, since robots_ is
    // indexed by place in the full list and not by position in the output.
    if (!served_.commands(address) || getRobotStats(address, &stats) != 0) continue;
    summaries_.push_back(
        robots_[i].summarize(address, readingOf(address, stats), nowUs, nowUs - startUs_));
  }
  // Set after the loop, when the vector no longer grows. With _release false, DDS does not free a
  // buffer that the vector owns.
  summary_.robots._buffer = summaries_.data();
  summary_.robots._length = summary_.robots._maximum = static_cast<uint32_t>(summaries_.size());
  summary_.robots._release = false;
  return summary_;
}

}  // namespace bridge
