// The dashboard's own picture of the fleet, fed with what the bus reports
// (bus-link.h turns the bus's samples into these reports; a station's
// conflicts and counters keep the bus's own types) and read by the page's
// updates: the robots of every live station with their alarms, the
// stations, and each robot's last minute for the plots.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "robot-history.h"
#include "station-counters.h"

namespace dash {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// One robot's report as a station published it.
struct RobotReport {
  int address = 0;
  std::string station;
  uint64_t reports = 0;      // since the robot joined its station's link
  uint64_t repliesLost = 0;  // since then
  double linkQuality = 0;    // percent
  int battery = 0;           // percent
  std::array<int, 8> proximity{};
  std::array<int, 4> ground{};
  std::array<int, 3> acceleration{};
  int leftSteps = 0;
  int rightSteps = 0;
  int64_t reportedAtMs = 0;  // wall clock, ms since 1970: when the report was decoded
};

// One robot as its station's FleetSummary tells it: what a tile shows.
struct RobotSummaryReport {
  int address = 0;
  std::string station;
  int64_t msSinceReport = 0;  // when the summary arrived
  double linkQuality = 0;     // percent
  int battery = 0;            // percent
  bool moving = false;        // its wheel steps changed within the last second
};

// One station's own report, published every second.
struct StationReport {
  std::string name;
  std::string host;
  std::string baseStation;
  int64_t startedMs = 0;          // wall clock
  bool serving = false;           // false while it checks that nobody serves its robots
  int linkState = 0;              // the library's QUIBO_LINK_* value
  uint32_t commandTimeoutMs = 0;  // its command deadline; 0: none
  std::vector<int> robots;        // every robot it claims
  // Its robots that another live station claims too; yielded: it leaves
  // the robot to that one.
  std::vector<QuiboBusRobotConflict> conflicts;
  bus::StationCounters counters;
};

// A command for a robot as seen on the bus (from anyone, this dashboard too).
struct CommandReport {
  int address = 0;
  int leftSpeed = 0;
  int rightSpeed = 0;
  int red = 0;
  int green = 0;
  int blue = 0;
  int smallLeds = 0;
  std::array<int, 2> flags{};
  std::string via;       // "command", "delivery", or "commander gone" (wheels stopped)
  int64_t seenAtMs = 0;  // wall clock
  bool operator==(const CommandReport &) const = default;
};

// Alarm bits of a robot.
inline constexpr unsigned kAlarmLowLink = 1;       // link quality below 50 %
inline constexpr unsigned kAlarmLowBattery = 2;    // battery below 20 %
inline constexpr unsigned kAlarmSilent = 4;        // no report for 2 s
inline constexpr unsigned kAlarmClaimedTwice = 8;  // two live stations serve it

inline constexpr double kLowLinkPercent = 50;
inline constexpr int kLowBatteryPercent = 20;
inline constexpr auto kSilentAfter = std::chrono::seconds(2);
// Below this a robot's age shows as 0: robots report every 4 to 100 ms, and
// an age that flickers with each report would be traffic without news.
inline constexpr auto kFreshAge = std::chrono::milliseconds(500);
// A robot whose wheel steps changed this recently is moving.
inline constexpr auto kMovingWithin = std::chrono::seconds(1);

// What a robot's tile shows, in the units the page shows it.
struct Tile {
  std::string station;  // the one that serves it: of those that claim it and do not yield it,
                        // the last to report it
  int quality = -1;     // link quality, whole percent; -1 before the first report
  int battery = -1;     // percent; -1 before the first report
  int ageTenths =
      0;  // tenths of a second since the last report (since listed, if none); 0 while fresh
  bool reported = false;
  bool moving = false;
  unsigned alarms = 0;
  std::vector<std::string> claims;  // the stations that list it, when more than one
  int64_t reportedAtMs = 0;         // wall clock of the report shown
};

struct Station {
  StationReport report;
  bool alive = false;
  bool everServed = false;
  int64_t heardAtMs = 0;  // wall clock of its last sample
  int64_t goneAtMs = 0;   // wall clock when it was seen gone; 0 while alive
};

struct Robot {
  // Its latest report: a full state, or from a summary the tile's fields
  // (the others as the last full state had them).
  std::optional<RobotReport> last;
  bool movingBySummary = false;  // what the latest summary said
  TimePoint reportedAt{};  // when its last report arrived
  TimePoint listedAt{};    // when a live station first listed it
  TimePoint stepsChangedAt{};
  TimePoint touchedAt{};  // its last report, command, or listing
  bool listed = false;
  RobotHistory history;
  std::optional<CommandReport> command;
};

class Fleet {
 public:
  void robotReported(const RobotReport &report, TimePoint arrived);
  // A robot in a station's FleetSummary, which arrived at arrived (arrivedWallMs
  // on the wall clock): what its tile shows, without its plots.
  void robotSummarized(const RobotSummaryReport &summary, TimePoint arrived, int64_t arrivedWallMs);
  // The robots whose plots a page shows: their full states are worth their cost.
  std::set<int> watched() const;
  void setWatched(std::set<int> addresses) { watched_ = std::move(addresses); }
  void stationHeard(const StationReport &report, int64_t arrivedWallMs);
  // Its writer is gone: it stopped, or vanished past its liveliness lease.
  void stationGone(const std::string &name, int64_t atWallMs);
  void commandSeen(const CommandReport &command, TimePoint at);

  // Brings tiles() up to now: which robots are shown, their ages and alarms.
  void refresh(TimePoint now);

  const std::map<int, Tile> &tiles() const { return tiles_; }
  const std::map<std::string, Station> &stations() const { return stations_; }
  const Robot *robot(int address) const;

 private:
  std::map<int, Robot> robots_;
  std::map<std::string, Station> stations_;
  std::map<int, Tile> tiles_;
  std::set<int> watched_;
};

// Where the fleet's news comes from and its stops go: the bus (bus-link.h).
class FleetBus {
 public:
  virtual ~FleetBus() = default;
  // Hands everything that arrived since the last call to fleet: every
  // station's summaries, and the full states of fleet.watched() robots.
  virtual void poll(Fleet &fleet, TimePoint now, int64_t nowWallMs) = 0;
  // Publishes wheel speeds 0 for the robot, the rest as its last command
  // had it (LEDs, flags), or 0 when none was seen; false when it could not.
  virtual bool stop(int address, const std::optional<CommandReport> &last) = 0;
};

}  // namespace dash
