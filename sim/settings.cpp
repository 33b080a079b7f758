// Reading the QUIBO_SIM_ variables, strictly: a setting that cannot be read
// whole is an error, never a silent default.
#include "settings.h"

#include <string_view>

#include "parse-text.h"
#include "scene-file.h"
#include "sim-constants.h"

namespace sim {

namespace {

// Turns the text of the settings into a Settings and then into a WorldSetup. readSettings runs the
// Reader's steps one after another; they fetch their text through get and report through fail, so
// an error names its variable, and an unset variable leaves the default in place. buildWorldSetup
// starts from the scene file or the default arena, lays the robots and the join setting over it,
// and checks the start poses last, on the merged list.
constexpr int64_t kMaxStepUs = 1000000;
constexpr uint64_t kMaxStations = 16;
constexpr uint64_t kMaxUnplugMs = 86400000;  // a day

// Holds references only, so the lookup and the error string must outlive it.
struct Reader {
  const SettingLookup &lookup;
  std::string &error;

  // Returns false in all cases, so that a step can report and give up in one return statement.
  bool fail(const char *name, const std::string &what) {
    error = std::string(name) + ": " + what;
    return false;
  }

  // The variable's value, or nullopt when unset; false on a value too long.
  bool get(const char *name, std::optional<std::string_view> &value) {
    // loss passes the same variable to two calls; without the reset, an unset second setting would
    // still show the first one's text.
    value.reset();
    const char *v = lookup(name);
    // Unset is no failure: the result is true with value empty. A variable set to empty text gives
    // an empty view instead, and each step decides what that means.
    if (!v) return true;
    const std::string_view s(v);
    if (s.size() > kMaxSettingBytes) {
      return fail(name, "longer than " + std::to_string(kMaxSettingBytes) + " characters");
    }
    // The view points into the text that lookup returned and copies nothing, so a step that keeps
    // the text has to copy it, as path does.
    value = s;
    return true;
  }

  bool seed(Settings &out) {
    std::optional<std::string_view> v;
    if (!get("QUIBO_SIM_SEED", v)) return false;
    if (!v) return true;
    const auto n = parseWhole(*v, UINT64_MAX);
    if (!n) return fail("QUIBO_SIM_SEED", "expected a whole number");
    out.seed = *n;
    return true;
  }

  static std::optional<double> percent(std::string_view s) {
    s = trim(s);
    // Just one percent sign is dropped: 5 and 5% both give 5, while 5%% still carries a sign and
    // is refused as a number.
    if (!s.empty() && s.back() == '%') s.remove_suffix(1);
    return parseNumber(s, 0, 100);
  }

  bool loss(Settings &out) {
    std::optional<std::string_view> v;
    if (!get("QUIBO_SIM_LOSS", v)) return false;
    if (v) {
      const auto p = percent(*v);
      if (!p) return fail("QUIBO_SIM_LOSS", "expected a percentage 0..100");
      out.link.lossPercent = *p;
    }
    if (!get("QUIBO_SIM_ROBOT_LOSS", v)) return false;
    if (!v || trim(*v).empty()) return true;
    for (std::string_view entry : split(*v, ';')) {
      // split keeps empty pieces, so a closing semicolon, as in 7=10; would otherwise be an error.
      if (entry.empty()) continue;
      const std::vector<std::string_view> kv = split(entry, '=');
      // The count is checked before indexing; 7 alone or 7=1=2 leaves both values unset and ends
      // in the message below.
      const auto address = kv.size() == 2 ? parseAddress(kv[0]) : std::nullopt;
      const auto p = kv.size() == 2 ? percent(kv[1]) : std::nullopt;
      if (!address || !p) {
        return fail("QUIBO_SIM_ROBOT_LOSS",
                    "expected ADDRESS=PERCENT;... (address 0..65535, "
                    "percentage 0..100), got '" +
                        std::string(entry.substr(0, 64)) + "'");
      }
      // BaseStation::lossFraction takes the first entry that matches, so a second one for the same
      // robot would silently have no effect.
      for (const RobotLoss &other : out.link.robotLoss) {
        if (other.address == *address) {
          return fail("QUIBO_SIM_ROBOT_LOSS",
                      "robot " + std::to_string(*address) + " is given twice");
        }
      }
      out.link.robotLoss.push_back({*address, *p});
    }
    return true;
  }

  bool robots(Settings &out) {
    std::optional<std::string_view> v;
    if (!get("QUIBO_SIM_ROBOTS", v)) return false;
    if (!v || trim(*v).empty()) return true;
    for (std::string_view entry : split(*v, ';')) {
      if (entry.empty()) continue;
      StartPose p;
      if (!startPose(entry, p)) {
        return fail("QUIBO_SIM_ROBOTS",
                    "expected ADDRESS=X,Y,HEADING[,SELECTOR];... (mm, degrees), got '" +
                        std::string(entry.substr(0, 64)) + "'");
      }
      for (const StartPose &other : out.robots) {
        if (other.address == p.address) {
          return fail("QUIBO_SIM_ROBOTS", "robot " + std::to_string(p.address) + " is given twice");
        }
      }
      // Checked before the push, so this list stays within the limit; buildWorldSetup counts again
      // once the scene's robots are added.
      if (out.robots.size() >= static_cast<size_t>(kMaxSimRobots)) {
        return fail("QUIBO_SIM_ROBOTS", "too many robots");
      }
      out.robots.push_back(p);
    }
    return true;
  }

  // ADDRESS=X,Y,HEADING[,SELECTOR]
  static bool startPose(std::string_view entry, StartPose &p) {
    const std::vector<std::string_view> kv = split(entry, '=');
    if (kv.size() != 2) return false;
    const std::vector<std::string_view> f = split(kv[1], ',');
    if (f.size() != 3 && f.size() != 4) return false;
    const auto address = parseAddress(kv[0]);
    // These bounds only keep the numbers within reason; whether the pose fits the arena is left to
    // checkStartPoses.
    const auto x = parseNumber(f[0], -1e6, 1e6);
    const auto y = parseNumber(f[1], -1e6, 1e6);
    const auto h = parseNumber(f[2], -360, 360);
    // A missing selector counts as 0, and the limit of 255 lets the value fit the uint8_t below.
    const auto sel = f.size() == 4 ? parseWhole(f[3], 255) : std::optional<uint64_t>(0);
    if (!address || !x || !y || !h || !sel) return false;
    p.address = *address;
    p.x = *x;
    p.y = *y;
    p.headingDeg = *h;
    p.selector = static_cast<uint8_t>(*sel);
    return true;
  }

  bool path(const char *name, std::string &out) {
    std::optional<std::string_view> v;
    if (!get(name, v)) return false;
    if (!v) return true;
    // buildWorldSetup reads an empty scenePath as no scene file, so a variable set to nothing must
    // not pass for one left unset.
    if (v->empty()) return fail(name, "empty path");
    out = std::string(*v);
    return true;
  }

  bool join(Settings &out) {
    std::optional<std::string_view> v;
    if (!get("QUIBO_SIM_JOIN", v)) return false;
    if (!v) return true;
    const std::string_view s = trim(*v);
    if (s == "1" || s == "on") {
      out.join = true;
    } else if (s == "0" || s == "off") {
      out.join = false;
    } else {
      return fail("QUIBO_SIM_JOIN", "expected 1, 0, on or off");
    }
    return true;
  }

  bool step(Settings &out) {
    std::optional<std::string_view> v;
    if (!get("QUIBO_SIM_STEP_US", v)) return false;
    if (!v) return true;
    const auto n = parseWhole(*v, kMaxStepUs);
    if (!n) return fail("QUIBO_SIM_STEP_US", "expected microseconds 0..1000000 (0: real time)");
    out.stepUs = static_cast<int64_t>(*n);
    return true;
  }

  bool stations(Settings &out) {
    std::optional<std::string_view> v;
    if (!get("QUIBO_SIM_STATIONS", v)) return false;
    if (!v) return true;
    const auto n = parseWhole(*v, kMaxStations);
    if (!n) return fail("QUIBO_SIM_STATIONS", "expected a number of base stations 0..16");
    out.stations = static_cast<int>(*n);
    return true;
  }

  // AT_MS,FOR_MS
  bool unplug(Settings &out) {
    std::optional<std::string_view> v;
    if (!get("QUIBO_SIM_UNPLUG", v)) return false;
    if (!v) return true;
    // 5000,2000 gives at = 5000 and away = 2000; one number or three fail the size checks.
    const std::vector<std::string_view> f = split(*v, ',');
    const auto at = f.size() == 2 ? parseWhole(f[0], kMaxUnplugMs) : std::nullopt;
    const auto away = f.size() == 2 ? parseWhole(f[1], kMaxUnplugMs) : std::nullopt;
    if (!at || !away) {
      return fail("QUIBO_SIM_UNPLUG", "expected AT_MS,FOR_MS (milliseconds 0..86400000)");
    }
    out.unplug = Unplug{static_cast<int64_t>(*at), static_cast<int64_t>(*away)};
    return true;
  }
};

}  // namespace

std::string stationPath(int k) { return "sim-" + std::to_string(k); }
std::string stationSerial(int k) { return "QUIBOSIM" + std::to_string(k); }

bool readSettings(const SettingLookup &lookup, Settings &settings, std::string &error) {
  // Clears what an earlier call left. After a failure the settings read before it remain filled
  // in.
  settings = Settings{};
  Reader r{lookup, error};
  // The chain stops at the first false, so with several bad variables the error names the first in
  // this order.
  return r.seed(settings) && r.loss(settings) && r.robots(settings) &&
         r.path("QUIBO_SIM_SCENE", settings.scenePath) && r.join(settings) && r.step(settings) &&
         r.stations(settings) && r.path("QUIBO_SIM_SVG", settings.svgPath) && r.unplug(settings) &&
         r.path("QUIBO_SIM_REPLAY", settings.replayPath);
}

bool buildWorldSetup(const Settings &settings, WorldSetup &setup, std::string &error) {
  setup = WorldSetup{};
  setup.seed = settings.seed;
  if (settings.scenePath.empty()) {
    setup.arena = defaultArena();
  } else {
    Scene scene;
    std::string why;
    if (!loadSceneFile(settings.scenePath, scene, why)) {
      error = "QUIBO_SIM_SCENE '" + settings.scenePath + "': " + why;
      return false;
    }
    setup.arena = std::move(scene.arena);
    setup.robots = std::move(scene.robots);
    if (scene.join) setup.join = *scene.join;
  }
  // A robot from the settings takes the place of the scene's robot with the same address, and
  // others go to the end: scene robots 1 and 2 with settings for 2 and 3 give 1, the new 2, then
  // 3.
  for (const StartPose &p : settings.robots) {
    bool replaced = false;
    for (StartPose &q : setup.robots) {
      if (q.address == p.address) {
        q = p;
        replaced = true;
      }
    }
    if (!replaced) setup.robots.push_back(p);
  }
  // Two lists that each keep the limit can exceed it together, hence the count after merging.
  if (setup.robots.size() > static_cast<size_t>(kMaxSimRobots)) {
    error = "more than " + std::to_string(kMaxSimRobots) + " robots";
    return false;
  }
  // Comes after the scene's own join directive, so the setting wins when both are given.
  if (settings.join) setup.join = *settings.join;
  // Needs the merged list, since a pose from the settings may collide with a robot or a wall of
  // the scene.
  if (!checkStartPoses(setup.arena, setup.robots, error)) {
    error = "start poses: " + error;
    return false;
  }
  return true;
}

}  // namespace sim
