// Composing a page's update from the fleet and what the page was last sent.
#include "page-update.h"

#include <cmath>

#include "json-text.h"
#include "page-terms.h"

namespace dash {

namespace {

// Rounding happens here, before composeUpdate compares the view with the one last sent. Changes
// too small for the page to show therefore do not cause an update. The raw report must not be
// compared in its place.
StationView viewOf(const Station &station) {
  const StationReport &r = station.report;
  StationView v;
  v.host = r.host;
  v.baseStation = r.baseStation;
  v.startedMs = r.startedMs;
  v.serving = r.serving;
  v.linkState = r.linkState;
  v.commandTimeoutMs = r.commandTimeoutMs;
  v.robots = r.robots;
  v.held = r.held;
  v.counters = r.counters;
  // To the nearest tenth: 249.96 gives lround(2499.6) = 2500, so 250.0.
  v.counters.exchangeRate = static_cast<double>(std::lround(r.counters.exchangeRate * 10)) / 10;
  // Cut down to whole milliseconds but still counted in microseconds: 12345 becomes 12000.
  v.counters.usSinceGoodExchange = r.counters.usSinceGoodExchange / 1000 * 1000;
  v.heardMs = station.heardAtMs;
  v.gone = !station.alive;
  v.goneMs = station.goneAtMs;
  v.alarms = station.alarms;
  v.alarmSinceMs = station.alarmSinceMs;
  return v;
}

void writeAddresses(JsonText &json, const std::vector<int> &addresses) {
  json.beginArray();
  for (int address : addresses) json.value(address);
  json.endArray();
}

// Odometry to the map's steps.
std::array<int, 3> poseOf(const Tile &tile) {
  // The division is done in double so that lround can go to the nearest step; an integer division
  // would already have cut the fraction. With a step of 5, 12 gives 2.4, then 2, so 10, while 13
  // gives 2.6, then 3, so 15.
  const auto step = [](int v, int by) {
    return static_cast<int>(std::lround(static_cast<double>(v) / by)) * by;
  };
  return {step(tile.odometry[0], kPoseStepMm), step(tile.odometry[1], kPoseStepMm),
          step(tile.odometry[2], kPoseStepDegrees)};
}

// A counter as the page gets it: rates with the tenth they are shown to.
void writeCounter(JsonText &json, const char *name, uint64_t value) { json.member(name, value); }
// The lambda in writeStation picks between the two overloads by the counter's own type, so a
// double gets one decimal and a uint64_t is written whole.
void writeCounter(JsonText &json, const char *name, double value) {
  json.key(name).value(value, 1);
}

void writeNames(JsonText &json, const std::vector<std::string> &names) {
  json.beginArray();
  for (const std::string &name : names) json.value(name);
  json.endArray();
}

// Writes the members of tile that differ from before (all without before)
// into an object under its address, with its pose when it is new (pose:
// null for none); nothing when none differs. The report's time goes along
// only with another change: it moves with every report. Returns what the
// page now holds.
Tile writeTile(JsonText &json, int address, const Tile &tile, const Tile *before,
               const std::array<int, 3> *pose) {
  // Without before every member counts as different. The test for null comes first and guards the
  // dereference after it.
  const auto differs = [&](auto member) { return !before || before->*member != tile.*member; };
  // reportedAtMs is left out on purpose, as it would otherwise send every tile with every report.
  // A new member of Tile has to be added both here and to the writes below, or a change of it
  // alone is not sent.
  const bool any = differs(&Tile::station) || differs(&Tile::quality) || differs(&Tile::battery) ||
                   differs(&Tile::ageTenths) || differs(&Tile::reported) ||
                   differs(&Tile::moving) || differs(&Tile::held) || differs(&Tile::alarms) ||
                   differs(&Tile::claims) || pose;
  Tile held = tile;
  if (!any) {
    // The page was not told the new time, so the old one is kept as what it holds. Say it was sent
    // 1000 and a report at 2000 changes nothing else: 1000 stays. When the battery changes at
    // 3000, the times differ and "at":3000 goes along. before cannot be null here, since any is
    // true without it.
    held.reportedAtMs = before->reportedAtMs;
    return held;
  }
  json.key(std::to_string(address)).beginObject();
  if (differs(&Tile::station)) json.member("station", tile.station);
  if (differs(&Tile::quality)) json.member("quality", tile.quality);
  if (differs(&Tile::battery)) json.member("battery", tile.battery);
  if (differs(&Tile::ageTenths)) json.member("age", tile.ageTenths);
  if (differs(&Tile::reported)) json.member("reported", tile.reported);
  if (differs(&Tile::moving)) json.member("moving", tile.moving);
  if (differs(&Tile::held)) json.member("held", tile.held);
  if (differs(&Tile::alarms)) json.member("alarms", static_cast<int>(tile.alarms));
  if (differs(&Tile::claims)) writeNames(json.key("claims"), tile.claims);
  if (pose)
    json.key("pose").beginArray().value((*pose)[0]).value((*pose)[1]).value((*pose)[2]).endArray();
  if (differs(&Tile::reportedAtMs)) {
    json.member("at", tile.reportedAtMs);
  } else {
    held.reportedAtMs = before->reportedAtMs;
  }
  json.endObject();
  return held;
}

// Opens an object even if no member differs, so composeUpdate calls it only for a station that is
// new or whose view has changed.
void writeStation(JsonText &json, const std::string &name, const StationView &view,
                  const StationView *before) {
  const auto differs = [&](auto member) { return !before || before->*member != view.*member; };
  json.key(name).beginObject();
  if (differs(&StationView::host)) json.member("host", view.host);
  if (differs(&StationView::baseStation)) json.member("baseStation", view.baseStation);
  if (differs(&StationView::startedMs)) json.member("started", view.startedMs);
  if (differs(&StationView::serving)) json.member("serving", view.serving);
  if (differs(&StationView::linkState)) json.member("link", view.linkState);
  if (differs(&StationView::commandTimeoutMs)) {
    json.member("commandTimeoutMs", static_cast<uint64_t>(view.commandTimeoutMs));
  }
  if (differs(&StationView::robots)) writeAddresses(json.key("robots"), view.robots);
  if (differs(&StationView::held)) writeAddresses(json.key("held"), view.held);
  // The counters are walked by name and member pointer, so they need no list of their own here.
  // Each is compared separately and goes out only when it changed.
  bus::forEachCounter([&](const char *counter, auto member) {
    if (!before || before->counters.*member != view.counters.*member) {
      writeCounter(json, counter, view.counters.*member);
    }
  });
  if (differs(&StationView::heardMs)) json.member("heard", view.heardMs);
  if (differs(&StationView::gone)) json.member("gone", view.gone);
  if (differs(&StationView::goneMs)) json.member("goneAt", view.goneMs);
  if (differs(&StationView::alarms)) json.member("alarms", static_cast<int>(view.alarms));
  if (differs(&StationView::alarmSinceMs)) json.member("alarmSince", view.alarmSinceMs);
  json.endObject();
}

void writeCommand(JsonText &json, const std::optional<CommandReport> &command) {
  // Null is written rather than nothing, so that the page can drop a command it showed before.
  if (!command) {
    json.null();
    return;
  }
  json.beginObject();
  json.member("left", command->leftSpeed).member("right", command->rightSpeed);
  json.member("red", command->red).member("green", command->green).member("blue", command->blue);
  json.member("smallLeds", command->smallLeds);
  json.key("flags").beginArray().value(command->flags[0]).value(command->flags[1]).endArray();
  json.member("via", command->via).member("at", command->seenAtMs).endObject();
}

// A reading, or null before a report of its kind came.
void writeReading(JsonText &json, int value, bool known) {
  if (known) {
    json.value(value);
  } else {
    json.null();
  }
}

// Readings are told apart by their position alone: time, proximity, ground, three accelerations,
// battery, quality. One that is not known still has to take its place as null, or all after it
// would shift.
void writeSample(JsonText &json, const HistorySample &s) {
  json.beginArray().value(s.atMs);
  for (size_t i = 0; i < s.proximity.size(); ++i) {
    // Proximity reading 4 depends on the ground kind of report, the others on the proximity kind,
    // so part of the row can be null while the rest has values.
    writeReading(json, s.proximity[i], s.kinds & (i == 4 ? kKindGround : kKindProximity));
  }
  for (int16_t v : s.ground) writeReading(json, v, s.kinds & kKindGround);
  writeReading(json, s.acceleration[0], s.kinds & kKindGround);
  writeReading(json, s.acceleration[1], s.kinds & kKindGround);
  // The third acceleration value and the battery hang on a different kind than the first two, so
  // they can be null while those are known.
  writeReading(json, s.acceleration[2], s.kinds & kKindGroundAmbient);
  writeReading(json, s.battery, s.kinds & kKindGroundAmbient);
  // A negative quality means that there is none.
  if (s.quality >= 0) {
    json.value(static_cast<double>(s.quality), 1);
  } else {
    json.null();
  }
  json.endArray();
}

// One watched robot's new samples and its last command as an object, if
// anything is new (always with a reset); "" otherwise.
std::string composeWatch(const Fleet &fleet, WatchView &view) {
  // The fleet may not know a watched address. Samples and command are then empty, yet a reset is
  // still sent, so the page gets an answer for that robot.
  const Robot *robot = fleet.robot(view.address);
  const uint64_t after = view.reset ? 0 : view.sequence;
  const std::vector<HistorySample> samples =
      robot ? robot->history.since(after) : std::vector<HistorySample>{};
  const std::optional<CommandReport> command = robot ? robot->command : std::nullopt;
  const bool commandChanged = view.reset || command != view.command;
  // New samples, a changed command or a reset make an object. The report counts further down only
  // go along with one and do not cause it.
  if (!view.reset && samples.empty() && !commandChanged) return {};

  std::string out;
  JsonText json(out);
  json.beginObject().key("address").value(view.address);
  if (view.reset) json.member("reset", true);
  json.key("samples").beginArray();
  for (const HistorySample &s : samples) writeSample(json, s);
  json.endArray();
  if (commandChanged) writeCommand(json.key("command"), command);
  if (robot && robot->last) {
    json.member("reports", robot->last->reports);
    json.member("repliesLost", robot->last->repliesLost);
  }
  json.endObject();

  if (!samples.empty()) view.sequence = samples.back().sequence;
  // After a reset the position moves to the end of the history even if no sample came back. For an
  // unknown robot it stays at the 0 set by watch, so its samples count as new once it appears.
  if (view.reset && robot) view.sequence = robot->history.lastSequence();
  view.command = command;
  view.reset = false;
  return out;
}

}  // namespace

// Every robot starts afresh, even one already on the plots, so its whole history is sent again
// with "reset". Repeats are not looked for here; readWatched refuses them.
void PageView::watch(const std::vector<int> &addresses) {
  watched.clear();
  for (int address : addresses) watched.push_back({address, true, 0, std::nullopt});
}

// Forgetting the poses sent makes the next composeUpdate take each located robot's pose as new,
// which is how all of them go at once.
void PageView::showMap(bool on) {
  map = on;
  poses.clear();
}

// Builds each part as its own text while bringing view up to date, then joins them if there is
// something to send. view changes as though the text had reached the page, so the result has to be
// sent: the next call will not repeat what it held.
std::string composeUpdate(const Fleet &fleet, PageView &view, int64_t nowMs) {
  std::string robots;
  {
    JsonText json(robots);
    json.beginObject();
    for (const auto &[address, tile] : fleet.tiles()) {
      const auto before = view.tiles.find(address);
      std::optional<std::array<int, 3>> pose;
      if (view.map && tile.located) {
        pose = poseOf(tile);
        const auto sent = view.poses.find(address);
        // An unchanged pose is dropped, which makes writeTile get a null pointer and keeps the
        // pose alone from causing an entry. A new one is noted in poses right away.
        if (sent != view.poses.end() && sent->second == *pose) {
          pose.reset();
        } else {
          view.poses.insert_or_assign(address, *pose);
        }
      }
      const Tile held =
          writeTile(json, address, tile, before == view.tiles.end() ? nullptr : &before->second,
                    pose ? &*pose : nullptr);
      // Stores what writeTile returned and not the fleet's tile, because the report time the page
      // holds may be older.
      view.tiles.insert_or_assign(address, held);
    }
    json.endObject();
  }
  std::string removed;
  for (auto it = view.tiles.begin(); it != view.tiles.end();) {
    if (fleet.tiles().contains(it->first)) {
      ++it;
      continue;
    }
    // Joined by hand, as numbers need no quoting: robots 205 and 207 give "205,207", and the
    // brackets are added when the update is put together.
    removed += (removed.empty() ? "" : ",") + std::to_string(it->first);
    // The pose goes with the tile. Were it kept, a robot that came back at the same place would be
    // sent without its pose.
    view.poses.erase(it->first);
    it = view.tiles.erase(it);
  }

  std::string stations;
  {
    JsonText json(stations);
    json.beginObject();
    for (const auto &[name, station] : fleet.stations()) {
      const StationView now = viewOf(station);
      const auto before = view.stations.find(name);
      // Equal views are skipped as a whole, so with no change stations stays "{}", which the
      // length test below relies on.
      if (before != view.stations.end() && before->second == now) continue;
      writeStation(json, name, now, before == view.stations.end() ? nullptr : &before->second);
      view.stations.insert_or_assign(name, now);
    }
    json.endObject();
  }
  std::string stationsRemoved;
  {
    JsonText json(stationsRemoved);
    json.beginArray();
    for (auto it = view.stations.begin(); it != view.stations.end();) {
      if (fleet.stations().contains(it->first)) {
        ++it;
        continue;
      }
      json.value(it->first);
      it = view.stations.erase(it);
    }
    json.endArray();
  }

  std::string watch;
  // The loop must reach every watched robot, as each composeWatch call also moves that robot's own
  // position on.
  for (WatchView &watched : view.watched) {
    const std::string one = composeWatch(fleet, watched);
    if (one.empty()) continue;
    watch += (watch.empty() ? "[" : ",") + one;
  }
  if (!watch.empty()) watch += "]";

  // An empty "{}" or "[]" is two characters long, so a longer text has content. removed and watch
  // are plain strings that stay empty instead.
  const bool anything = robots.size() > 2 || !removed.empty() || stations.size() > 2 ||
                        stationsRemoved.size() > 2 || !watch.empty();
  // With nothing new, 999 ms after the last update gives "" and 1000 ms gives one with empty
  // "robots" and "stations". sentAtMs stays untouched on the early return, or the heartbeat would
  // keep being put off. It starts at 0, so with wall-clock time a new page gets its first update
  // even from an empty fleet.
  if (!anything && nowMs - view.sentAtMs < kHeartbeatMs) return {};
  view.sentAtMs = nowMs;
  std::string out;
  // Only a guess to save reallocations, with 64 for the fixed parts; the string still grows if the
  // update is longer.
  out.reserve(robots.size() + stations.size() + watch.size() + removed.size() + 64);
  JsonText json(out);
  json.beginObject().key("type").value("update").key("now").value(nowMs);
  json.key("robots").raw(robots);
  if (!removed.empty()) json.key("removed").raw("[" + removed + "]");
  json.key("stations").raw(stations);
  if (stationsRemoved.size() > 2) json.key("stationsRemoved").raw(stationsRemoved);
  if (!watch.empty()) json.key("watch").raw(watch);
  json.endObject();
  return out;
}

std::string composeHello(bool commandsAllowed, const std::string &version) {
  std::string out;
  JsonText json(out);
  json.beginObject().member("type", "hello").member("commands", commandsAllowed);
  json.member("version", version);
  // Adds members to the object that is open, so it has to stand between beginObject and endObject.
  writePageTerms(json);
  json.endObject();
  return out;
}

std::string composeRefusal(const std::string &reason) {
  std::string out;
  JsonText(out).beginObject().member("type", "refused").member("reason", reason).endObject();
  return out;
}

// Here "robots" is a number, while in an update it is an object keyed by address; the page has to
// go by "type" first.
std::string composeStopped(int robots) {
  std::string out;
  JsonText(out).beginObject().member("type", "stopped").member("robots", robots).endObject();
  return out;
}

std::string composeReleased(int robots) {
  std::string out;
  JsonText(out).beginObject().member("type", "released").member("robots", robots).endObject();
  return out;
}

}  // namespace dash
