// The library's latest lines while the status screen is up, for the status
// line: the library hands each line to noteLinkMessage on the thread that
// produced it (often its communication thread, at times several at once), and
// the screen reads them on the demo's thread.
#pragma once
#include <chrono>

namespace quibodemo {

struct LinkMessage {
  char text[200];  // printable characters only, cut to fit
  int stream;      // 1 standard output, 2 standard error
  std::chrono::steady_clock::time_point at;
  unsigned serial;  // 1 for the first line, counting up; 0: no line
};

// The lines kept: the newest ones.
inline constexpr int kKeptLinkMessages = 8;

// The handler: keeps a copy of the line with the time it came, nothing else.
void noteLinkMessage(const char *line, int stream, void *context);
// The newest line (serial 0 when none has come).
LinkMessage latestLinkMessage();
// The kept lines newer than serial, oldest first; returns how many.
int linkMessagesAfter(unsigned serial, LinkMessage (&lines)[kKeptLinkMessages]);

}  // namespace quibodemo
