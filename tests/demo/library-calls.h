// The part of the call log that went to the library, without the keyboard and
// screen calls around it.
#pragma once
#include <string>
#include <vector>

#include "call-log.h"

namespace demotest {

inline std::vector<std::string> libraryCalls() {
  static const char *const notLibrary[] = {"wgetch", "wrefresh",    "wclear", "cursesStart",
                                           "endwin", "GetKeyState", "curPos", "system("};
  std::vector<std::string> calls;
  for (const std::string &call : callLog()) {
    bool keep = true;
    for (const char *prefix : notLibrary) keep = keep && call.rfind(prefix, 0) != 0;
    if (keep) calls.push_back(call);
  }
  return calls;
}

}  // namespace demotest
