// quibobridge's settings: from the command line and from a small config file
// with the same names, checked before anything starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quibolink.h"

namespace bridge {

inline constexpr size_t kMaxNameBytes = 63;  // station names and base station ids
inline constexpr size_t kMaxConfigBytes = 64 * 1024;
inline constexpr size_t kMaxConfigLineBytes = 1024;
inline constexpr int kMaxRobots = QUIBO_MAX_ROBOTS;  // what one base station serves
inline constexpr int kMaxAddress = 65535;            // the radio carries 16 bits
inline constexpr int kPriorityByPacing = -1;         // no --priority given
inline constexpr int kLowCpuLinkPriority = 10;
inline constexpr int kMaxLinkPriority = 99;  // SCHED_FIFO's highest
inline constexpr int kDefaultCommandTimeoutMs = 1000;
inline constexpr int kMaxCommandTimeoutMs = 3600 * 1000;

// Station names are 1 to kMaxNameBytes of these.
inline bool isStationNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

struct Options {
  std::string station;
  std::string baseStation;  // a path or serial number; "" for the first one found
  std::vector<int> robots;
  int pacing = QUIBO_PACING_LOW_CPU;
  int priority = kPriorityByPacing;  // the link thread's real-time priority, 0..99
  // A robot whose last command is older gets its wheels stopped; 0: never.
  int commandTimeoutMs = kDefaultCommandTimeoutMs;
  bool help = false;
};

// The real-time priority the link's thread asks for: as given, else 10 with
// the low-CPU pacing (so that the pace holds on a busy machine) and none
// with the spin pacing.
int linkPriorityOf(const Options &options);

// Reads the command line (argv[0] is the program). A --config file is read
// first; options given on the command line replace its values. On failure
// error says what is wrong and options is unspecified.
bool parseCommandLine(int argc, const char *const *argv, Options &options, std::string &error);

// The config file's text: "name = value" lines, '#' starts a comment; the
// names are those of the long options without "--". "robots" may come on
// several lines, which add up; the others once. source names the file in
// messages ("FILE:LINE: ...").
bool parseConfigText(std::string_view text, const std::string &source, Options &options,
                     std::string &error);

// A robot list: addresses (decimal or 0x hex, 1..65535) and ranges A-B,
// separated by commas; appended to robots.
bool parseRobotList(std::string_view text, std::vector<int> &robots, std::string &error);

std::string usageText();

}  // namespace bridge
