// The fleet's rules: which robots have tiles, their ages and alarms, and
// which robots two stations claim.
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

int16_t clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

HistorySample sampleOf(const RobotReport &report) {
  HistorySample s;
  s.atMs = report.reportedAtMs;
  for (size_t i = 0; i < s.proximity.size(); ++i) s.proximity[i] = clamp16(report.proximity[i]);
  for (size_t i = 0; i < s.ground.size(); ++i) s.ground[i] = clamp16(report.ground[i]);
  for (size_t i = 0; i < s.acceleration.size(); ++i) {
    s.acceleration[i] = clamp16(report.acceleration[i]);
  }
  s.battery = clamp16(report.battery);
  s.quality = static_cast<float>(report.linkQuality);
  return s;
}

}  // namespace

void Fleet::robotReported(const RobotReport &report, TimePoint arrived) {
  Robot &robot = robots_[report.address];
  if (robot.last &&
      (robot.last->leftSteps != report.leftSteps || robot.last->rightSteps != report.rightSteps)) {
    robot.stepsChangedAt = arrived;
  }
  robot.last = report;
  robot.reportedAt = arrived;
  robot.touchedAt = arrived;
  robot.history.add(sampleOf(report), elapsedMs(arrived));
}

void Fleet::robotSummarized(const RobotSummaryReport &summary, TimePoint arrived,
                            int64_t arrivedWallMs) {
  Robot &robot = robots_[summary.address];
  RobotReport report = robot.last ? *robot.last : RobotReport{};
  report.address = summary.address;
  report.station = summary.station;
  report.linkQuality = summary.linkQuality;
  report.battery = summary.battery;
  // Counted back on this dashboard's own clocks: no station's clock in it.
  report.reportedAtMs = arrivedWallMs - summary.msSinceReport;
  const TimePoint reportedAt = arrived - std::chrono::milliseconds(summary.msSinceReport);
  // A full state that came since says more.
  if (robot.last && reportedAt < robot.reportedAt) return;
  robot.last = report;
  robot.reportedAt = reportedAt;
  robot.touchedAt = arrived;
  robot.movingBySummary = summary.moving;
}

std::set<int> Fleet::watched() const { return watched_; }

void Fleet::stationHeard(const StationReport &report, int64_t arrivedWallMs) {
  Station &station = stations_[report.name];
  station.report = report;
  station.alive = true;
  station.everServed = station.everServed || report.serving;
  station.heardAtMs = arrivedWallMs;
  station.goneAtMs = 0;
}

void Fleet::stationGone(const std::string &name, int64_t atWallMs) {
  const auto it = stations_.find(name);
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

const Robot *Fleet::robot(int address) const {
  const auto it = robots_.find(address);
  return it == robots_.end() ? nullptr : &it->second;
}

void Fleet::refresh(TimePoint now) {
  // The live serving stations that list each robot, by name (stations_ is
  // ordered by name, so each list is too).
  std::map<int, std::vector<std::string>> claimants;
  for (const auto &[name, station] : stations_) {
    if (!station.alive || !station.report.serving) continue;
    for (int address : station.report.robots) {
      std::vector<std::string> &names = claimants[address];
      if (names.empty() || names.back() != name) names.push_back(name);
    }
  }

  std::map<int, Tile> tiles;
  for (const auto &[address, names] : claimants) {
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
    if (keepers.empty()) keepers = names;
    tile.station = keepers.front();
    if (robot.last &&
        std::find(keepers.begin(), keepers.end(), robot.last->station) != keepers.end()) {
      tile.station = robot.last->station;
    }
    if (names.size() > 1) {
      tile.claims = names;
      tile.alarms |= kAlarmClaimedTwice;
    }
    if (robot.last) {
      tile.reported = true;
      tile.quality = static_cast<int>(std::lround(robot.last->linkQuality));
      tile.battery = robot.last->battery;
      tile.reportedAtMs = robot.last->reportedAtMs;
      tile.moving = robot.movingBySummary || (robot.stepsChangedAt != TimePoint{} &&
                                              now - robot.stepsChangedAt < kMovingWithin);
      if (robot.last->linkQuality < kLowLinkPercent) tile.alarms |= kAlarmLowLink;
      if (robot.last->battery < kLowBatteryPercent) tile.alarms |= kAlarmLowBattery;
    }
    // A robot that never reported has been silent since it was listed.
    const auto age = now - (robot.last ? robot.reportedAt : robot.listedAt);
    if (age >= kFreshAge) {
      tile.ageTenths = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(age).count() / 100);
    }
    if (age >= kSilentAfter) tile.alarms |= kAlarmSilent;
    tiles.emplace(address, std::move(tile));
  }

  for (auto it = robots_.begin(); it != robots_.end();) {
    Robot &robot = it->second;
    if (!claimants.contains(it->first)) robot.listed = false;
    if (!robot.listed && now - robot.touchedAt > kForgetAfter) {
      it = robots_.erase(it);
    } else {
      ++it;
    }
  }
  tiles_ = std::move(tiles);
}

}  // namespace dash
