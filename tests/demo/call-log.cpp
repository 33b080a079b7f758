/*
 * Keeps the calls in a function-local static, built on first use, and prints those logged while
 * echo is on.
 */
#include "call-log.h"

#include <cstdio>

namespace demotest {
namespace {
bool echo = false;
}

std::vector<std::string> &callLog() {
  static std::vector<std::string> log;
  return log;
}

void logCall(const std::string &call) {
  callLog().push_back(call);
  if (echo) std::printf("@@%s\n", call.c_str());
}

void echoCallsToStdout(bool on) { echo = on; }

}  // namespace demotest
