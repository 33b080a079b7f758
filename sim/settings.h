// The simulator's settings, read from QUIBO_SIM_ environment variables when
// the link opens (docs/simulator.md lists them).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base-station.h"
#include "world.h"

namespace sim {

// The simulated base station goes away atMs after the link opened and comes
// back forMs later (real time, also in step mode).
struct Unplug {
  int64_t atMs = 0;
  int64_t forMs = 0;
};

struct Settings {
  uint64_t seed = 1;
  LinkSetup link;
  std::vector<StartPose> robots;  // QUIBO_SIM_ROBOTS; they replace a scene's pose of the same robot
  std::string scenePath;          // empty: the default arena
  std::optional<bool> join;       // unset: the scene's choice, else on
  int64_t stepUs = 0;             // 0: simulated time follows the real clock
  std::string svgPath;            // empty: no picture
  int stations = 1;               // simulated base stations present (QUIBO_SIM_STATIONS)
  std::optional<Unplug> unplug;   // QUIBO_SIM_UNPLUG: the base station taken away once
  std::string replayPath;         // QUIBO_SIM_REPLAY: a recording's replies; empty: none
};

// The simulated base stations as the library lists them: station k (1..)
// has the path "sim-k" and the serial number "QUIBOSIM<k>".
std::string stationPath(int k);
std::string stationSerial(int k);

inline constexpr size_t kMaxSettingBytes = 4096;

// Reads every setting through lookup (returns the variable's value or null).
// On failure error names the variable and what is wrong with it.
using SettingLookup = std::function<const char *(const char *name)>;
bool readSettings(const SettingLookup &lookup, Settings &settings, std::string &error);

// The arena and robots the settings ask for: the scene file or the default
// arena, the start poses, the seed.
bool buildWorldSetup(const Settings &settings, WorldSetup &setup, std::string &error);

}  // namespace sim
