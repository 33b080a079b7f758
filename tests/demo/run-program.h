// Runs a program with the given standard input and extra environment
// variables ("NAME=value"), and collects its standard output and exit status.
#pragma once
#include <string>
#include <vector>

namespace demotest {

struct ProgramRun {
  std::string output;
  int exitStatus = -1;  // -1 when it did not exit normally in time
  int signal = 0;       // the signal that ended it, if one did
};

ProgramRun runProgram(const std::string &path, const std::string &input,
                      std::vector<std::string> envVars);

}  // namespace demotest
