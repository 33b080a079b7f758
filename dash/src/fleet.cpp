// The fleet's rules: which robots have tiles, their ages and alarms (from
// their summaries, or their full states before one came), which robots two
// stations claim, and the stations' own alarms.
#include "fleet.h"

#include <algorithm>
#include <cmath>

namespace dash {

namespace {

// Records of robots that no live station lists are dropped after this.
constexpr auto kForgetAfter = std::chrono::seconds(60);

int64_t elapsedMs(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Clamped before the cast, which would wrap otherwise: 40000 becomes 32767, not -25536.
int16_t clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

HistorySample sampleOf(const RobotReport &report, unsigned kinds, double quality) {
  HistorySample s;
  s.atMs = report.reportedAtMs;
  s.kinds = static_cast<uint8_t>(kinds);
  for (size_t i = 0; i < s.proximity.size(); ++i) s.proximity[i] = clamp16(report.proximity[i]);
  for (size_t i = 0; i < s.ground.size(); ++i) s.ground[i] = clamp16(report.ground[i]);
  for (size_t i = 0; i < s.acceleration.size(); ++i) {
    s.acceleration[i] = clamp16(report.acceleration[i]);
  }
  s.battery = clamp16(report.battery);
  s.quality = static_cast<float>(quality);
  return s;
}

// A station that does not serve yet is not counted as down, whatever its link state says, and a
// paused link counts as up.
bool linkDown(const StationReport &r) {
  return r.serving && r.linkState != quibolink_msg_Station_Constants_LINK_RUNNING &&
         r.linkState != quibolink_msg_Station_Constants_LINK_PAUSED;
}

}  // namespace

void Fleet::robotReported(const RobotReport &report, TimePoint arrived) {
  Robot &robot = robots_[report.address];
  // Counters that went down: its station started again, and what came
  // before is of another link.
  if (robot.last && report.reports < robot.last->reports) robot.kinds = 0;
  // Tested before this report's kind is added: the first odometry report, also the first after a
  // restart, has no earlier steps to compare with, and the jump from 0 or from the old counts must
  // not pass for movement.
  if (robot.last && (robot.kinds & kKindOdometry) &&
      (robot.last->leftSteps != report.leftSteps || robot.last->rightSteps != report.rightSteps)) {
    robot.stepsChangedAt = arrived;
  }
  robot.kinds |= kindBit(report.kind);
  robot.last = report;
  robot.reportedAt = arrived;
  robot.touchedAt = arrived;
  robot.replies.add(arrived, report.reports, report.repliesLost);
  // Comes after the kinds and the reply share are renewed, as the sample stores both: the kinds
  // tell which of its fields hold real readings and which are still 0.
  robot.history.add(sampleOf(report, robot.kinds, robot.replies.percent()), elapsedMs(arrived));
}

void Fleet::robotSummarized(const RobotSummaryReport &summary, TimePoint arrived) {
  Robot &robot = robots_[summary.address];
  robot.summary = summary;
  // Turns the station's count into a point on this steady clock: a summary arriving at 10.0 s with
  // 300 ms since the report gives 9.7 s. The age then goes on growing even when no further summary
  // comes.
  robot.summaryReportAt = arrived - std::chrono::milliseconds(summary.msSinceReport);
  robot.touchedAt = arrived;
}

void Fleet::setWatched(std::set<int> addresses) {
  // Walks the old set, so it has to run before watched_ is replaced; robots in both sets keep
  // their history.
  for (int address : watched_) {
    if (addresses.contains(address)) continue;
    const auto it = robots_.find(address);
    if (it == robots_.end()) continue;
    // Its plots start afresh when it is watched again, not across a gap.
    it->second.history = RobotHistory{};
    it->second.replies = bus::ReplyShare{};
  }
  watched_ = std::move(addresses);
}

void Fleet::stationHeard(const StationReport &report, int64_t arrivedWallMs) {
  Station &station = stations_[report.name];
  station.report = report;
  // Its holds come on a topic of their own.
  const auto held = held_.find(report.name);
  // The assignment above overwrote the held list, so it is put back from held_, which also has
  // holds that came before the station's first report.
  station.report.held = held == held_.end() ? std::vector<int>{} : held->second;
  station.alive = true;
  station.everServed = station.everServed || report.serving;
  station.heardAtMs = arrivedWallMs;
  // A station heard again after it was gone starts clean, so a later loss is timed from its own
  // beginning.
  station.goneAtMs = 0;
  station.goneSeenAt = {};
}

void Fleet::holdsHeard(const std::string &station, std::vector<int> held) {
  const auto it = stations_.find(station);
  // Copied here first, because the next line moves the list away.
  if (it != stations_.end()) it->second.report.held = held;
  held_[station] = std::move(held);
}

void Fleet::stationGone(const std::string &name, int64_t atWallMs) {
  const auto it = stations_.find(name);
  // A second notice for the same station is ignored, which keeps the time of the first.
  if (it == stations_.end() || !it->second.alive) return;
  // A station that never served (one refused at its start) leaves no trace.
  if (!it->second.everServed) {
    stations_.erase(it);
    return;
  }
  it->second.alive = false;
  it->second.goneAtMs = atWallMs;
}

void Fleet::commandSeen(const CommandReport &command, TimePoint at) {
  Robot &robot = robots_[command.address];
  robot.command = command;
  robot.touchedAt = at;
}

void Fleet::holdSeen(int address, bool hold, TimePoint at, int64_t atWallMs) {
  Robot &robot = robots_[address];
  robot.holdWanted = hold;
  robot.holdWrittenAt = at;
  robot.touchedAt = at;
  // A release only clears the wish: the command shown stays at wheels 0 until a new one is seen.
  if (!hold) return;
  // Its station stops the wheels and keeps the rest of the last command.
  CommandReport held = robot.command.value_or(CommandReport{});
  held.address = address;
  held.leftSpeed = 0;
  held.rightSpeed = 0;
  held.via = "hold";
  held.seenAtMs = atWallMs;
  robot.command = held;
}

const Robot *Fleet::robot(int address) const {
  const auto it = robots_.find(address);
  return it == robots_.end() ? nullptr : &it->second;
}

std::vector<int> Fleet::holdsToWriteAgain(TimePoint now, std::chrono::milliseconds settle) {
  std::vector<int> robots;
  // Goes by the tiles of the last refresh(), so a robot that no live station serves is passed over
  // and its hold stays wanted until one does.
  for (const auto &[address, tile] : tiles_) {
    Robot &robot = robots_[address];
    if (!robot.holdWanted || tile.held || now - robot.holdWrittenAt < settle) continue;
    // Starts the wait anew, so a hold that stays unlisted is returned once per settle time, not at
    // every call: with 3 s, at 3 s, 6 s and so on.
    robot.holdWrittenAt = now;
    robots.push_back(address);
  }
  return robots;
}

void Fleet::refreshStations(TimePoint now, int64_t nowWallMs) {
  for (auto it = stations_.begin(); it != stations_.end();) {
    Station &station = it->second;
    if (!station.alive) {
      // stationGone() has only the wall clock, which can be set forward or back; the wait for
      // forgetting is therefore measured on the steady clock, from the first refresh that finds
      // the station gone.
      if (station.goneSeenAt == TimePoint{}) station.goneSeenAt = now;
      if (now - station.goneSeenAt >= kForgetGoneAfter) {
        // Erased while the iterator still gives the name, and so that a station coming back under
        // it does not inherit old holds.
        held_.erase(it->first);
        it = stations_.erase(it);
        continue;
      }
      station.alarms = kStationGone;
      station.alarmSinceMs = station.goneAtMs;
      station.linkDownSince = {};
      ++it;
      continue;
    }
    station.alarms = 0;
    if (!linkDown(station.report)) {
      station.linkDownSince = {};
    } else {
      if (station.linkDownSince == TimePoint{}) {
        station.linkDownSince = now;
        station.linkDownSinceMs = nowWallMs;
      }
      // A link first found down at 5.0 s raises the alarm at 6.0 s, but the time shown with it is
      // that of 5.0 s. A link that recovers in between clears the start, and the next failure
      // waits the full time again.
      if (now - station.linkDownSince >= kLinkDownAfter) {
        station.alarms = kStationLinkDown;
        station.alarmSinceMs = station.linkDownSinceMs;
      }
    }
    if (station.alarms == 0) station.alarmSinceMs = 0;
    ++it;
  }
}

void Fleet::refresh(TimePoint now, int64_t nowWallMs) {
  refreshStations(now, nowWallMs);
  // The live serving stations that list each robot, by name (stations_ is
  // ordered by name, so each list is too).
  std::map<int, std::vector<std::string>> claimants;
  for (const auto &[name, station] : stations_) {
    if (!station.alive || !station.report.serving) continue;
    for (int address : station.report.robots) {
      std::vector<std::string> &names = claimants[address];
      // One station's robots are gone through in a row, so comparing with the last name is enough
      // to drop an address it lists twice.
      if (names.empty() || names.back() != name) names.push_back(name);
    }
  }

  std::map<int, Tile> tiles;
  for (const auto &[address, names] : claimants) {
    // Creates the record of a robot that is listed but has never reported, so it gets a tile too.
    Robot &robot = robots_[address];
    if (!robot.listed) {
      robot.listed = true;
      robot.listedAt = now;
    }
    robot.touchedAt = now;
    Tile tile;
    // A station that yields a contested robot does not serve it.
    std::vector<std::string> keepers;
    for (const std::string &name : names) {
      const std::vector<QuiboBusRobotConflict> &conflicts = stations_.at(name).report.conflicts;
      const bool yields = std::any_of(
          conflicts.begin(), conflicts.end(),
          [&](const QuiboBusRobotConflict &c) { return c.address == address && c.yielded; });
      if (!yields) keepers.push_back(name);
    }
    // When all claimants yield, none is ruled out, so the tile still names a station.
    if (keepers.empty()) keepers = names;
    tile.station = keepers.front();
    const std::string *reportedBy = robot.summary ? &robot.summary->station
                                    : robot.last  ? &robot.last->station
                                                  : nullptr;
    // The last reporter wins only if it is a keeper; otherwise the first keeper by name stays. If
    // A and B list robot 7 and A yields, the tile names B even when the last report came from A.
    if (reportedBy && std::find(keepers.begin(), keepers.end(), *reportedBy) != keepers.end()) {
      tile.station = *reportedBy;
    }
    const std::vector<int> &held = stations_.at(tile.station).report.held;
    tile.held = std::find(held.begin(), held.end(), address) != held.end();
    // Counts the yielding stations too: in that example the claims are A and B, and the alarm is
    // set.
    if (names.size() > 1) {
      tile.claims = names;
      tile.alarms |= kAlarmClaimedTwice;
    }
    TimePoint silentSince = robot.listedAt;  // a robot that never reported: since it was listed
    if (robot.summary) {
      const RobotSummaryReport &summary = *robot.summary;
      // A summary without a report leaves the tile unreported and its age counted from the
      // listing; older full states are not used in its place.
      if (summary.reported) {
        tile.reported = true;
        tile.quality = summary.replyShare;
        // Its station judged its link and battery with the page's thresholds.
        tile.alarms |= summary.alarms & (kAlarmLowLink | kAlarmLowBattery);
        if (summary.kinds & kKindGroundAmbient) tile.battery = summary.battery;
        if (summary.kinds & kKindOdometry) {
          tile.located = true;
          tile.odometry = summary.odometry;
        }
        tile.reportedAtMs = summary.reportedAtMs;
        tile.moving = summary.moving;
        silentSince = robot.summaryReportAt;
      }
    } else if (robot.last) {
      tile.reported = true;
      const double share = robot.replies.percent();
      tile.quality = static_cast<int>(std::lround(share));
      // Needs its own previous result, since between the two thresholds the alarm stays as it was.
      robot.lowLink = bus::lowLinkAfter(robot.lowLink, share);
      if (robot.lowLink) tile.alarms |= kAlarmLowLink;
      if (robot.kinds & kKindGroundAmbient) {
        tile.battery = robot.last->battery;
        if (tile.battery < kLowBatteryPercent) tile.alarms |= kAlarmLowBattery;
      }
      if (robot.kinds & kKindOdometry) {
        tile.located = true;
        tile.odometry = robot.last->odometry;
      }
      tile.reportedAtMs = robot.last->reportedAtMs;
      tile.moving =
          robot.stepsChangedAt != TimePoint{} && now - robot.stepsChangedAt < kMovingWithin;
      silentSince = robot.reportedAt;
    }
    const auto age = now - silentSince;
    if (age >= kFreshAge) {
      // Whole tenths, rounded down: 1234 ms gives 12, while 499 ms never gets here and stays 0.
      tile.ageTenths = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(age).count() / 100);
    }
    if (age >= kSilentAfter) tile.alarms |= kAlarmSilent;
    tiles.emplace(address, std::move(tile));
  }

  for (auto it = robots_.begin(); it != robots_.end();) {
    Robot &robot = it->second;
    // Clearing this makes a robot that is listed again later count its silence from the new
    // listing, not from the old one.
    if (!claimants.contains(it->first)) robot.listed = false;
    // A robot whose hold is wanted is kept, so that the hold is written
    // again when a station serves it anew.
    if (!robot.listed && !robot.holdWanted && now - robot.touchedAt > kForgetAfter) {
      it = robots_.erase(it);
    } else {
      ++it;
    }
  }
  // The new tiles are built aside and replace the old ones whole, so robots no longer claimed
  // vanish; references into the earlier tiles end here.
  tiles_ = std::move(tiles);
}

}  // namespace dash
