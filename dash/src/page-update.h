// The updates pushed to one page: each carries only what changed since the
// one before, against a copy of what that page was last sent. The first one
// carries everything; one goes at least every kHeartbeatMs, empty if need
// be, so that the page can tell a quiet fleet from a dashboard it no longer
// hears.
//
//   {"type":"update","now":MS,
//    "robots":{"101":{"station":"lab-a","quality":98,...,"pose":[X,Y,THETA]},...},
//    "removed":[205],
//    "stations":{"lab-a":{"host":"pc-7",...,"exchangeRate":250.0,...,"held":[101],
//                         "alarms":2,"alarmSince":MS},...},
//    "stationsRemoved":["x"],
//    "watch":[{"address":101,"reset":true,
//              "samples":[[MS,p0..p7,g0..g3,ax,ay,az,battery,quality]],"command":{...}},...]}
//
// Times are wall-clock milliseconds since 1970 of the dashboard's machine,
// or of the station's where they come from a station. A station's counters
// go by the names of station-counters.h. A sample's reading is null before a
// report of its kind came; "pose" (odometry: mm, mm, degrees) goes only to a
// page that shows the map.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fleet.h"

namespace dash {

inline constexpr int64_t kHeartbeatMs = 1000;
// The map's steps: finer than a robot's body, coarse enough that a robot
// standing still sends nothing.
inline constexpr int kPoseStepMm = 5;
inline constexpr int kPoseStepDegrees = 3;

// A station as the page shows it.
struct StationView {
  std::string host;
  std::string baseStation;
  int64_t startedMs = 0;
  bool serving = false;
  int linkState = 0;
  uint32_t commandTimeoutMs = 0;
  std::vector<int> robots;
  std::vector<int> held;
  // As far as the page shows them: the exchange rate to a tenth, the time
  // since the last good exchange to the millisecond.
  bus::StationCounters counters;
  int64_t heardMs = 0;
  bool gone = false;
  int64_t goneMs = 0;
  unsigned alarms = 0;
  int64_t alarmSinceMs = 0;
  bool operator==(const StationView &) const = default;
};

// One robot whose plots a page shows.
struct WatchView {
  int address = 0;
  bool reset = true;      // its whole history goes with the next update
  uint64_t sequence = 0;  // the last history sample sent
  std::optional<CommandReport> command;
};

// What one page has been sent.
struct PageView {
  std::map<int, Tile> tiles;
  std::map<std::string, StationView> stations;
  std::vector<WatchView> watched;  // the first in full, the others for comparing
  bool map = false;                // it shows the map: odometry goes along
  std::map<int, std::array<int, 3>> poses;
  int64_t sentAtMs = 0;  // its last update

  // Shows these robots' plots (none: no plots) from the next update on.
  void watch(const std::vector<int> &addresses);
  // Sends the robots' odometry from the next update on (all of it at once),
  // or no more of it.
  void showMap(bool on);
};

// The next update for the page, and view brought up to it; "" when nothing
// changed and the last one went less than kHeartbeatMs ago.
std::string composeUpdate(const Fleet &fleet, PageView &view, int64_t nowMs);

// {"type":"hello","commands":B,"version":V, and the page's terms
// (page-terms.h)}: the first message on a connection.
std::string composeHello(bool commandsAllowed, const std::string &version);

// {"type":"refused","reason":...}, {"type":"stopped","robots":N} and
// {"type":"released","robots":N}.
std::string composeRefusal(const std::string &reason);
std::string composeStopped(int robots);
std::string composeReleased(int robots);

}  // namespace dash
