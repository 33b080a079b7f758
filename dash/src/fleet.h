// The dashboard's own picture of the fleet, fed with what the bus reports
// (bus-link.h turns the bus's samples into these reports; a station's
// conflicts and counters keep the bus's own types) and read by the page's
// updates: the robots of every live station with their alarms, from the
// stations' fleet summaries, the stations, and the last minute of the
// robots whose plots a page shows, from their full states.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reply-share.h"
#include "robot-history.h"
#include "station-counters.h"

namespace dash {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// One robot's report as a station published it (its full state). Each
// report renews the fields of its kind; the others are those of the latest
// report of theirs, or 0 before one came.
struct RobotReport {
  int address = 0;
  std::string station;
  int kind = 0;              // the library's QUIBO_REPORT_* kind of this report
  uint64_t reports = 0;      // since the robot joined its station's link
  uint64_t repliesLost = 0;  // since then
  double linkQuality = 0;    // percent, of the station's link as a whole
  int battery = 0;           // percent
  std::array<int, 8> proximity{};
  std::array<int, 4> ground{};
  std::array<int, 3> acceleration{};
  int leftSteps = 0;
  int rightSteps = 0;
  std::array<int, 3> odometry{};  // x, y in mm, heading in degrees
  int64_t reportedAtMs = 0;       // wall clock, ms since 1970: when the report was decoded
};

// One robot as its station's FleetSummary tells it, ten times a second:
// what its tile, its alarms and the map show.
struct RobotSummaryReport {
  int address = 0;
  std::string station;
  bool reported = false;          // a report came since it joined its station's link
  int64_t msSinceReport = 0;      // as its station counted when it wrote the summary
  int64_t reportedAtMs = 0;       // this dashboard's wall clock: when that report was decoded
  int replyShare = 0;             // percent of its own reply slots with a report (bus::ReplyShare)
  int battery = 0;                // percent
  unsigned kinds = 0;             // kindBit() of every kind of report that came
  unsigned alarms = 0;            // its station's kAlarmLowLink and kAlarmLowBattery
  bool moving = false;            // its wheel steps changed within the last second
  std::array<int, 3> odometry{};  // x, y in mm, heading in degrees
};

// Bits of the kinds of report that have come (1 << kind), and the fields
// that wait for each: a field shows once its kind came, never its 0 before.
inline constexpr unsigned kindBit(int kind) { return kind > 0 && kind < 32 ? 1u << kind : 0u; }
inline constexpr unsigned kKindProximity = kindBit(3);      // proximity but 4
inline constexpr unsigned kKindGround = kindBit(4);         // ground, proximity 4, acc x y
inline constexpr unsigned kKindGroundAmbient = kindBit(6);  // acc z, battery
inline constexpr unsigned kKindOdometry = kindBit(7);       // odometry, wheel steps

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
  std::vector<int> held;  // its robots held at wheels 0, from its StationHolds_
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
  std::string via;       // "command", "delivery", "commander gone" (wheels stopped), or "hold"
  int64_t seenAtMs = 0;  // wall clock
  bool operator==(const CommandReport &) const = default;
};

// Alarm bits of a robot: the first three are those of a FleetSummary.
inline constexpr unsigned kAlarmLowLink = 1;       // its reply slots: below 50 % with a report
inline constexpr unsigned kAlarmLowBattery = 2;    // battery below 20 %
inline constexpr unsigned kAlarmSilent = 4;        // no report for 2 s
inline constexpr unsigned kAlarmClaimedTwice = 8;  // two live stations serve it
static_assert(kAlarmLowLink == quibolink_msg_FleetSummary_Constants_ALARM_LOW_LINK &&
                  kAlarmLowBattery == quibolink_msg_FleetSummary_Constants_ALARM_LOW_BATTERY &&
                  kAlarmSilent == quibolink_msg_FleetSummary_Constants_ALARM_SILENT,
              "a summary's alarm bits are the page's");

// The thresholds are the bus's, by which the stations' summaries judge
// too: the low link alarm comes below the first and goes at the second or
// above (bus::lowLinkAfter), so that a robot about the threshold does not
// flap.
inline constexpr double kLowLinkPercent = QUIBOBUS_LOW_LINK_PERCENT;
inline constexpr double kLowLinkClearPercent = QUIBOBUS_LOW_LINK_CLEAR_PERCENT;
inline constexpr int kLowBatteryPercent = QUIBOBUS_LOW_BATTERY_PERCENT;
inline constexpr auto kSilentAfter = std::chrono::milliseconds(QUIBOBUS_SILENT_AFTER_MS);

// Alarm bits of a station.
inline constexpr unsigned kStationGone = 1;      // it served and is gone
inline constexpr unsigned kStationLinkDown = 2;  // serving, its link neither running nor paused
// A link down this long is an alarm: a link that starts passes through
// waiting.
inline constexpr auto kLinkDownAfter = std::chrono::seconds(1);
// A gone station leaves the page after this.
inline constexpr auto kForgetGoneAfter = std::chrono::seconds(60);
// Below this a robot's age shows as 0: robots report every 4 to 100 ms, and
// an age that flickers with each report would be traffic without news.
inline constexpr auto kFreshAge = std::chrono::milliseconds(500);
// A robot whose wheel steps changed this recently is moving.
inline constexpr auto kMovingWithin = std::chrono::seconds(1);

// What a robot's tile shows, in the units the page shows it.
struct Tile {
  std::string station;  // the one that serves it: of those that claim it and do not yield it,
                        // the last to report it
  int quality = -1;     // whole percent of its reply slots with a report (bus::ReplyShare);
                        // -1 before the first report
  int battery = -1;     // percent; -1 before the first report of its kind
  int ageTenths =
      0;  // tenths of a second since the last report (since listed, if none); 0 while fresh
  bool reported = false;
  bool moving = false;
  bool held = false;  // its station holds it at wheels 0
  unsigned alarms = 0;
  std::vector<std::string> claims;  // the stations that list it, when more than one
  int64_t reportedAtMs = 0;         // wall clock of the report shown
  // Odometry, once a report of its kind came: x, y in mm, heading in degrees.
  bool located = false;
  std::array<int, 3> odometry{};
};

struct Station {
  StationReport report;
  bool alive = false;
  bool everServed = false;
  int64_t heardAtMs = 0;      // wall clock of its last sample
  int64_t goneAtMs = 0;       // wall clock when it was seen gone; 0 while alive
  unsigned alarms = 0;        // kStation*
  int64_t alarmSinceMs = 0;   // wall clock: since when its link is down (or it is gone)
  TimePoint goneSeenAt{};     // when refresh() first saw it gone
  TimePoint linkDownSince{};  // when a sample first told its link down; {} while it runs
  int64_t linkDownSinceMs = 0;
};

// A robot's tile comes from its summaries once one came; its full states
// (read while a page shows its plots) feed the plots, and the tile only
// until a summary of it came.
struct Robot {
  std::optional<RobotSummaryReport> summary;
  TimePoint summaryReportAt{};      // when the report of its last summary came, on the steady clock
  std::optional<RobotReport> last;  // its last full state
  unsigned kinds = 0;               // kindBit() of every kind of report that came
  bus::ReplyShare replies;
  bool lowLink = false;    // the low link alarm, held between its two thresholds
  TimePoint reportedAt{};  // when its last full state arrived
  TimePoint listedAt{};    // when a live station first listed it
  TimePoint stepsChangedAt{};
  TimePoint touchedAt{};  // its last report, command, or listing
  bool listed = false;
  RobotHistory history;
  std::optional<CommandReport> command;
  // The last hold or release on the bus, from any holder: whether a hold is
  // wanted, and when it was last written.
  bool holdWanted = false;
  TimePoint holdWrittenAt{};
};

class Fleet {
 public:
  void robotReported(const RobotReport &report, TimePoint arrived);
  // A robot in a station's FleetSummary, arrived at `arrived`.
  void robotSummarized(const RobotSummaryReport &summary, TimePoint arrived);
  // The robots whose plots a page shows: only theirs are worth their full
  // states. A robot no longer watched loses its plots' history.
  void setWatched(std::set<int> addresses);
  const std::set<int> &watched() const { return watched_; }
  void stationHeard(const StationReport &report, int64_t arrivedWallMs);
  // Its writer is gone: it stopped, or vanished past its liveliness lease.
  void stationGone(const std::string &name, int64_t atWallMs);
  void commandSeen(const CommandReport &command, TimePoint at);
  // A station's StationHolds_: the robots it holds.
  void holdsHeard(const std::string &station, std::vector<int> held);
  // A RobotHold_ from anyone (this dashboard too).
  void holdSeen(int address, bool hold, TimePoint at, int64_t atWallMs);

  // Brings tiles() up to now: which robots are shown, their ages and alarms,
  // and the stations' alarms; forgets stations gone for kForgetGoneAfter.
  void refresh(TimePoint now, int64_t nowWallMs);

  const std::map<int, Tile> &tiles() const { return tiles_; }
  const std::map<std::string, Station> &stations() const { return stations_; }
  const Robot *robot(int address) const;
  // Robots whose hold is wanted, last written `settle` ago or more, that
  // their serving station does not list held: the hold was lost (the
  // station started again, or another took the robot). Marks them written
  // at `now`.
  std::vector<int> holdsToWriteAgain(TimePoint now, std::chrono::milliseconds settle);

 private:
  void refreshStations(TimePoint now, int64_t nowWallMs);

  std::map<int, Robot> robots_;
  std::map<std::string, Station> stations_;
  std::map<std::string, std::vector<int>> held_;  // by station, as its StationHolds_ told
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
  // Publishes a hold on the robot (a release with hold false) in holder's
  // name; false when it could not.
  virtual bool hold(int address, bool hold, const std::string &holder) = 0;
};

}  // namespace dash
