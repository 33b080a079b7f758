// Runs a program with the given standard input, extra environment variables
// ("NAME=value") and arguments, and collects its standard output, its
// standard error and its exit status.
// When the program stops itself (a suspend), it is continued, as a shell's fg
// does, and how much it had written by then is noted.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace demotest {

struct ProgramRun {
  std::string output;
  std::string errors;   // standard error
  int exitStatus = -1;  // -1 when it did not exit normally in time
  int signal = 0;       // the signal that ended it, if one did
  // For each time it stopped: the signal that stopped it and the length of
  // its output by then.
  std::vector<std::pair<int, size_t>> stops;
};

ProgramRun runProgram(const std::string &path, const std::string &input,
                      std::vector<std::string> envVars, std::vector<std::string> args = {});

}  // namespace demotest
