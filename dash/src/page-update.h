// The updates pushed to one page: each carries only what changed since the
// one before, against a copy of what that page was last sent. The first one
// carries everything.
//
//   {"type":"update","now":MS,
//    "robots":{"101":{"station":"lab-a","quality":98,...},...}, "removed":[205],
//    "stations":{"lab-a":{"host":"pc-7",...,"exchangeRate":250.0,...},...},
//    "stationsRemoved":["x"],
//    "watch":{"address":101,"reset":true,"samples":[[MS,p0..p7,g0..g3,ax,ay,az,battery,quality]],
//             "command":{...}}}
//
// Times are wall-clock milliseconds since 1970 of the dashboard's machine,
// or of the station's where they come from a station. A station's counters
// go by the names of station-counters.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "fleet.h"

namespace dash {

// A station as the page shows it.
struct StationView {
  std::string host;
  std::string baseStation;
  int64_t startedMs = 0;
  bool serving = false;
  int linkState = 0;
  uint32_t commandTimeoutMs = 0;
  std::vector<int> robots;
  // As far as the page shows them: the exchange rate to a tenth, the time
  // since the last good exchange to the millisecond.
  bus::StationCounters counters;
  int64_t heardMs = 0;
  bool gone = false;
  int64_t goneMs = 0;
  bool operator==(const StationView &) const = default;
};

// What one page has been sent.
struct PageView {
  std::map<int, Tile> tiles;
  std::map<std::string, StationView> stations;
  int watched = 0;  // the robot whose plots it shows; 0 for none
  bool watchReset = true;
  uint64_t watchedSequence = 0;  // the last history sample sent
  std::optional<CommandReport> watchedCommand;

  // Shows another robot's plots (0: none) from the next update on.
  void watch(int address);
};

// The next update for the page, and view brought up to it; "" when nothing
// changed.
std::string composeUpdate(const Fleet &fleet, PageView &view, int64_t nowMs);

// {"type":"hello","commands":B,"version":V, and the page's terms
// (page-terms.h)}: the first message on a connection.
std::string composeHello(bool commandsAllowed, const std::string &version);

// {"type":"refused","reason":...} and {"type":"stopped","robots":N}.
std::string composeRefusal(const std::string &reason);
std::string composeStopped(int robots);

}  // namespace dash
