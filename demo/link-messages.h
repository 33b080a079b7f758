// The library's latest line while the status screen is up, for the status
// line: the library hands each line to noteLinkMessage on the thread that
// produced it (often its communication thread), and the screen reads the
// latest one on the demo's thread.
#pragma once
#include <chrono>

namespace quibodemo {

struct LinkMessage {
  char text[200];  // printable characters only, cut to fit
  int stream;      // 1 standard output, 2 standard error
  std::chrono::steady_clock::time_point at;
  unsigned serial;  // 1 for the first line, counting up; 0: no line yet
};

// The handler: keeps a copy of the line with the time it came, nothing else.
void noteLinkMessage(const char *line, int stream, void *context);
// The latest line (serial 0 when none has come).
LinkMessage latestLinkMessage();

}  // namespace quibodemo
