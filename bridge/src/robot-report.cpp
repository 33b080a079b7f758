// RobotState from the library's getters.
#include "robot-report.h"

#include <cstdio>

namespace bridge {

void readRobotState(int address, const char *station, const QuiboRobotStats &stats,
                    QuiboRobotState &state) {
  state.address = address;
  std::snprintf(state.station, sizeof state.station, "%s", station);
  state.reports = stats.reports;
  state.replies_lost = stats.repliesLost;
  state.us_since_report = stats.usSinceReport;
  state.link_quality = getRFQuality(address);
  int block[8];
  getAllProximity(address, block);
  for (int i = 0; i < 8; ++i) state.proximity[i] = block[i];
  getAllProximityAmbient(address, block);
  for (int i = 0; i < 8; ++i) state.proximity_ambient[i] = block[i];
  getAllGround(address, block);
  for (int i = 0; i < 4; ++i) state.ground[i] = block[i];
  getAllGroundAmbient(address, block);
  for (int i = 0; i < 4; ++i) state.ground_ambient[i] = block[i];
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

}  // namespace bridge
