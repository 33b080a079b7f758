// One slot for the library's latest line. The mutex is held only to copy the
// slot, so the library's thread never waits on the screen.
#include "link-messages.h"

#include <mutex>

namespace quibodemo {
namespace {

std::mutex slotMutex;
LinkMessage slot{};  // guarded by slotMutex

// A line from the library may carry text from outside (a file name): nothing
// of it reaches the terminal as a control sequence.
char printable(char c) { return c >= 0x20 && c <= 0x7E ? c : (c == '\t' ? ' ' : '?'); }

}  // namespace

void noteLinkMessage(const char *line, int stream, void *) {
  if (line == nullptr) return;
  LinkMessage m{};
  size_t n = 0;
  for (; line[n] != '\0' && n + 1 < sizeof m.text; ++n) m.text[n] = printable(line[n]);
  m.text[n] = '\0';
  m.stream = stream;
  m.at = std::chrono::steady_clock::now();
  const std::lock_guard<std::mutex> lock(slotMutex);
  m.serial = slot.serial + 1;
  slot = m;
}

LinkMessage latestLinkMessage() {
  const std::lock_guard<std::mutex> lock(slotMutex);
  return slot;
}

}  // namespace quibodemo
