// RobotState from the library's getters.
#include "robot-report.h"

#include <cstdint>
#include <cstdio>
#include <iterator>

#include "clocks.h"

namespace bridge {

namespace {

// The sensor blocks of the bus are the header's, sensor for sensor.
constexpr QuiboBusRobotState kState{};
static_assert(std::size(kState.proximity) == QUIBO_PROXIMITY_SENSORS &&
                  std::size(kState.proximity_ambient) == QUIBO_PROXIMITY_SENSORS &&
                  std::size(kState.ground) == QUIBO_GROUND_SENSORS &&
                  std::size(kState.ground_ambient) == QUIBO_GROUND_SENSORS,
              "the bus's sensor blocks hold the header's sensors");
static_assert(quibolink_msg_RobotState_Constants_REPORT_PROXIMITY == QUIBO_REPORT_PROXIMITY &&
                  quibolink_msg_RobotState_Constants_REPORT_GROUND == QUIBO_REPORT_GROUND &&
                  quibolink_msg_RobotState_Constants_REPORT_PROXIMITY_AMBIENT ==
                      QUIBO_REPORT_PROXIMITY_AMBIENT &&
                  quibolink_msg_RobotState_Constants_REPORT_GROUND_AMBIENT ==
                      QUIBO_REPORT_GROUND_AMBIENT &&
                  quibolink_msg_RobotState_Constants_REPORT_ODOMETRY == QUIBO_REPORT_ODOMETRY,
              "the bus tells the kind of report in the library's own numbers");

constexpr int64_t kNsPerSecond = 1000 * 1000 * 1000;

}  // namespace

namespace {

void readFields(int address, QuiboBusRobotState &state) {
  state.link_quality = getRFQuality(address);
  getAllProximity(address, state.proximity);
  getAllProximityAmbient(address, state.proximity_ambient);
  getAllGround(address, state.ground);
  getAllGroundAmbient(address, state.ground_ambient);
  state.acc_x = getAccX(address);
  state.acc_y = getAccY(address);
  state.acc_z = getAccZ(address);
  state.vertical_angle = getVerticalAngle(address);
  state.battery_adc = getBatteryAdc(address);  // also brings the percentage up to date
  state.battery_percent = getBatteryPercent(address);
  state.selector = static_cast<uint8_t>(getSelector(address));
  state.tv_remote_command = static_cast<uint8_t>(getTVRemoteCommand(address));
  state.status = static_cast<uint8_t>(getFlagRX(address));
  state.odom_theta = getOdomTheta(address);
  state.odom_x = getOdomXpos(address);
  state.odom_y = getOdomYpos(address);
  state.left_steps = getLeftMotSteps(address);
  state.right_steps = getRightMotSteps(address);
}

// A robot's counters with the wall clock of the moment they were read. The
// library reads its clock somewhere between the two reads of the wall clock,
// so their midpoint is off by at most half their gap: of a few tries, the one
// with the smallest gap (a preemption may come between any pair).
constexpr int64_t kClockGapNs = 100 * 1000;
constexpr int kClockTries = 4;

bool readStatsAt(int address, QuiboRobotStats &stats, int64_t &wallAtNs) {
  int64_t bestGapNs = INT64_MAX;
  for (int tries = 0; tries < kClockTries && bestGapNs > kClockGapNs; ++tries) {
    QuiboRobotStats read{};
    read.size = sizeof read;
    const int64_t before = quibo::wallNanos();
    if (getRobotStats(address, &read) != 0) return false;
    const int64_t after = quibo::wallNanos();
    if (after - before < bestGapNs) {
      bestGapNs = after - before;
      stats = read;
      wallAtNs = before + bestGapNs / 2;
    }
  }
  return true;
}

// A report that comes while the fields are read would mix into them under
// the kind and time of the one before: read them again, a few times at most
// (a report comes every 4 ms at the most, a read takes microseconds).
constexpr int kRereads = 3;

}  // namespace

bool readRobotState(int address, const char *station, QuiboBusRobotState &state) {
  QuiboRobotStats stats;
  int64_t wallAtNs = 0;
  if (!readStatsAt(address, stats, wallAtNs)) return false;
  for (int reread = 0;; ++reread) {
    readFields(address, state);
    QuiboRobotStats after;
    int64_t afterAtNs = 0;
    if (reread == kRereads || !readStatsAt(address, after, afterAtNs) ||
        after.reports == stats.reports) {
      break;
    }
    stats = after;
    wallAtNs = afterAtNs;
  }
  state.address = address;
  std::snprintf(state.station, sizeof state.station, "%s", station);
  const int64_t decodedNs = stats.usSinceReport == UINT64_MAX
                                ? 0
                                : wallAtNs - static_cast<int64_t>(stats.usSinceReport) * 1000;
  state.stamp_sec = static_cast<int32_t>(decodedNs / kNsPerSecond);
  state.stamp_nanosec = static_cast<uint32_t>(decodedNs % kNsPerSecond);
  state.report_kind = static_cast<uint8_t>(stats.lastReportType);
  state.reports = stats.reports;
  state.replies_lost = stats.repliesLost;
  state.us_since_report = stats.usSinceReport;
  return true;
}

}  // namespace bridge
