// One ordered record of what the demo asked of the library, curses and the
// Windows console, shared by the stand-ins of all three.
#pragma once
#include <string>
#include <vector>

namespace demotest {

std::vector<std::string> &callLog();
void logCall(const std::string &call);
// When set, every call is also written to standard output as "@@call\n", in
// order with the demo's own text (for the recorded programs).
void echoCallsToStdout(bool on);

}  // namespace demotest
