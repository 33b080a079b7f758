// Turns a demo built on the stand-ins into a recorded program: every stand-in
// call is echoed into standard output between the demo's own text, and the
// key codes come from QUIBODEMO_TEST_KEYS (comma-separated, read before main).
#include <cstdlib>
#include <sstream>
#include <string>

#include "call-log.h"
#include "curses-stand-in.h"

namespace {

const bool recording = [] {
  demotest::echoCallsToStdout(true);
  if (const char *keys = std::getenv("QUIBODEMO_TEST_KEYS")) {
    std::istringstream in(keys);
    std::string code;
    while (std::getline(in, code, ',')) demotest::scriptedKeys().push_back(std::stoi(code));
  }
  return true;
}();

}  // namespace
