// Composing a page's update from the fleet and what the page was last sent.
#include "page-update.h"

#include <cmath>

#include "json-text.h"
#include "page-terms.h"

namespace dash {

namespace {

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
  v.counters = r.counters;
  v.counters.exchangeRate = static_cast<double>(std::lround(r.counters.exchangeRate * 10)) / 10;
  v.counters.usSinceGoodExchange = r.counters.usSinceGoodExchange / 1000 * 1000;
  v.heardMs = station.heardAtMs;
  v.gone = !station.alive;
  v.goneMs = station.goneAtMs;
  return v;
}

// A counter as the page gets it: rates with the tenth they are shown to.
void writeCounter(JsonText &json, const char *name, uint64_t value) { json.member(name, value); }
void writeCounter(JsonText &json, const char *name, double value) {
  json.key(name).value(value, 1);
}

void writeNames(JsonText &json, const std::vector<std::string> &names) {
  json.beginArray();
  for (const std::string &name : names) json.value(name);
  json.endArray();
}

// Writes the members of tile that differ from before (all without before)
// into an object under its address; nothing when none does. The report's
// time goes along only with another change: it moves with every report.
// Returns what the page now holds.
Tile writeTile(JsonText &json, int address, const Tile &tile, const Tile *before) {
  const auto differs = [&](auto member) { return !before || before->*member != tile.*member; };
  const bool any = differs(&Tile::station) || differs(&Tile::quality) || differs(&Tile::battery) ||
                   differs(&Tile::ageTenths) || differs(&Tile::reported) ||
                   differs(&Tile::moving) || differs(&Tile::alarms) || differs(&Tile::claims);
  Tile held = tile;
  if (!any) {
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
  if (differs(&Tile::alarms)) json.member("alarms", static_cast<int>(tile.alarms));
  if (differs(&Tile::claims)) writeNames(json.key("claims"), tile.claims);
  if (differs(&Tile::reportedAtMs)) {
    json.member("at", tile.reportedAtMs);
  } else {
    held.reportedAtMs = before->reportedAtMs;
  }
  json.endObject();
  return held;
}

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
  if (differs(&StationView::robots)) {
    json.key("robots").beginArray();
    for (int address : view.robots) json.value(address);
    json.endArray();
  }
  bus::forEachCounter([&](const char *counter, auto member) {
    if (!before || before->counters.*member != view.counters.*member) {
      writeCounter(json, counter, view.counters.*member);
    }
  });
  if (differs(&StationView::heardMs)) json.member("heard", view.heardMs);
  if (differs(&StationView::gone)) json.member("gone", view.gone);
  if (differs(&StationView::goneMs)) json.member("goneAt", view.goneMs);
  json.endObject();
}

void writeCommand(JsonText &json, const std::optional<CommandReport> &command) {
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

// The watched robot's new samples and its last command as an object, if
// anything is new; "" otherwise.
std::string composeWatch(const Fleet &fleet, PageView &view) {
  const Robot *robot = fleet.robot(view.watched);
  const uint64_t after = view.watchReset ? 0 : view.watchedSequence;
  const std::vector<HistorySample> samples =
      robot ? robot->history.since(after) : std::vector<HistorySample>{};
  const std::optional<CommandReport> command = robot ? robot->command : std::nullopt;
  const bool commandChanged = view.watchReset || command != view.watchedCommand;
  if (!view.watchReset && samples.empty() && !commandChanged) return {};

  std::string out;
  JsonText json(out);
  json.beginObject().key("address").value(view.watched);
  if (view.watchReset) json.member("reset", true);
  json.key("samples").beginArray();
  for (const HistorySample &s : samples) {
    json.beginArray().value(s.atMs);
    for (int16_t v : s.proximity) json.value(static_cast<int>(v));
    for (int16_t v : s.ground) json.value(static_cast<int>(v));
    for (int16_t v : s.acceleration) json.value(static_cast<int>(v));
    json.value(static_cast<int>(s.battery)).value(static_cast<double>(s.quality), 1).endArray();
  }
  json.endArray();
  if (commandChanged) writeCommand(json.key("command"), command);
  if (robot && robot->last) {
    json.member("reports", robot->last->reports);
    json.member("repliesLost", robot->last->repliesLost);
  }
  json.endObject();

  if (!samples.empty()) view.watchedSequence = samples.back().sequence;
  if (view.watchReset && robot) view.watchedSequence = robot->history.lastSequence();
  view.watchedCommand = command;
  view.watchReset = false;
  return out;
}

}  // namespace

void PageView::watch(int address) {
  watched = address;
  watchReset = true;
  watchedSequence = 0;
  watchedCommand.reset();
}

std::string composeUpdate(const Fleet &fleet, PageView &view, int64_t nowMs) {
  std::string robots;
  {
    JsonText json(robots);
    json.beginObject();
    for (const auto &[address, tile] : fleet.tiles()) {
      const auto before = view.tiles.find(address);
      const Tile held =
          writeTile(json, address, tile, before == view.tiles.end() ? nullptr : &before->second);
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
    removed += (removed.empty() ? "" : ",") + std::to_string(it->first);
    it = view.tiles.erase(it);
  }

  std::string stations;
  {
    JsonText json(stations);
    json.beginObject();
    for (const auto &[name, station] : fleet.stations()) {
      const StationView now = viewOf(station);
      const auto before = view.stations.find(name);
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

  const std::string watch = view.watched != 0 ? composeWatch(fleet, view) : std::string();

  const bool anything = robots.size() > 2 || !removed.empty() || stations.size() > 2 ||
                        stationsRemoved.size() > 2 || !watch.empty();
  if (!anything) return {};
  std::string out;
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
  writePageTerms(json);
  json.endObject();
  return out;
}

std::string composeRefusal(const std::string &reason) {
  std::string out;
  JsonText(out).beginObject().member("type", "refused").member("reason", reason).endObject();
  return out;
}

std::string composeStopped(int robots) {
  std::string out;
  JsonText(out).beginObject().member("type", "stopped").member("robots", robots).endObject();
  return out;
}

}  // namespace dash
