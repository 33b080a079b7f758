// Runs a program with the given standard input and one extra environment
// variable, and collects its standard output and exit status.
#pragma once
#include <string>

namespace demotest {

struct ProgramRun {
  std::string output;
  int exitStatus = -1;  // -1 when it did not exit normally in time
};

ProgramRun runProgram(const std::string &path, const std::string &input, const std::string &envVar);

}  // namespace demotest
