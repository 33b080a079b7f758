// FleetSummary from the library's getters.
#include "fleet-summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "quibolink.h"

namespace bridge {

namespace {

// A robot whose wheel steps changed this recently moves.
constexpr uint64_t kMovingWithinUs = 1000 * 1000;

}  // namespace

uint8_t alarmsOf(bool reported, uint64_t msSinceReport, int linkQuality, int battery) {
  uint8_t alarms = 0;
  if (msSinceReport >= QUIBOBUS_SILENT_AFTER_MS)
    alarms |= quibolink_msg_FleetSummary_Constants_ALARM_SILENT;
  if (!reported) return alarms;
  if (linkQuality < QUIBOBUS_LOW_LINK_PERCENT)
    alarms |= quibolink_msg_FleetSummary_Constants_ALARM_LOW_LINK;
  if (battery < QUIBOBUS_LOW_BATTERY_PERCENT)
    alarms |= quibolink_msg_FleetSummary_Constants_ALARM_LOW_BATTERY;
  return alarms;
}

FleetSummary::FleetSummary(const std::string &station, const ServedRobots &served, uint64_t startUs)
    : served_(served), startUs_(startUs), motion_(served.all().size()) {
  robots_.reserve(served.all().size());
  std::snprintf(summary_.station, sizeof summary_.station, "%s", station.c_str());
}

const QuiboBusFleetSummary &FleetSummary::read(uint64_t nowUs) {
  robots_.clear();
  const std::vector<int> &all = served_.all();
  for (size_t i = 0; i < all.size(); ++i) {
    const int address = all[i];
    QuiboRobotStats stats{};
    stats.size = sizeof stats;
    if (!served_.commands(address) || getRobotStats(address, &stats) != 0) continue;
    QuiboBusRobotSummary r{};
    r.address = address;
    const bool reported = stats.usSinceReport != UINT64_MAX;
    // Before its first report a robot has been silent since the station began.
    const uint64_t silentMs = reported ? stats.usSinceReport / 1000 : (nowUs - startUs_) / 1000;
    r.ms_since_report = reported
                            ? static_cast<uint32_t>(std::min<uint64_t>(silentMs, UINT32_MAX - 1))
                            : quibolink_msg_FleetSummary_Constants_NEVER_REPORTED;
    if (reported) {
      r.link_quality =
          static_cast<uint8_t>(std::clamp(std::lround(getRFQuality(address)), 0L, 100L));
      getBatteryAdc(address);  // brings the percentage up to date
      r.battery_percent = static_cast<uint8_t>(std::clamp(getBatteryPercent(address), 0, 100));
      Motion &m = motion_[i];
      const int32_t left = getLeftMotSteps(address);
      const int32_t right = getRightMotSteps(address);
      if (m.seen && (left != m.left || right != m.right)) m.changedUs = nowUs;
      m = {true, left, right, m.changedUs};
      r.moving = m.changedUs != 0 && nowUs - m.changedUs < kMovingWithinUs;
    }
    r.alarms = alarmsOf(reported, silentMs, r.link_quality, r.battery_percent);
    robots_.push_back(r);
  }
  summary_.robots._buffer = robots_.data();
  summary_.robots._length = summary_.robots._maximum = static_cast<uint32_t>(robots_.size());
  summary_.robots._release = false;
  return summary_;
}

}  // namespace bridge
