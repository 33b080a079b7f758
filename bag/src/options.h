// quibobag's command line: a command (record, info, play, export) and its
// options, checked before anything starts.
#pragma once

#include <string>
#include <vector>

namespace bag {

// Exit statuses of quibobag.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a file or the bus could not be used
inline constexpr int kExitUsage = 2;    // a bad command line
inline constexpr int kExitRefused = 3;  // play: a live station serves the recording's robots

inline constexpr double kMaxRate = 1000;

enum class Command { kNone, kRecord, kInfo, kPlay, kExport };

struct Options {
  Command command = Command::kNone;
  bool help = false;
  std::string file;                 // record: where to write ("" for a name of the time)
  std::vector<std::string> topics;  // as given; none: the default set
  double durationS = 0;             // record: 0 runs until stopped
  double rate = 1;                  // play: the recording's speed
  bool loop = false;
  std::string csvDir;  // export
};

// Reads the command line (argv[0] is the program). On failure error says
// what is wrong and options is unspecified.
bool parseCommandLine(int argc, const char *const *argv, Options &options, std::string &error);

std::string usageText();

}  // namespace bag
