// The newest library lines in a small ring. The mutex is held only to copy a
// line in or out, so a library thread never waits on the screen.
#include "link-messages.h"

#include <mutex>

namespace quibodemo {
namespace {

std::mutex ringMutex;
LinkMessage ring[kKeptLinkMessages];  // line s at s % kKeptLinkMessages; guarded by ringMutex
unsigned newestSerial = 0;            // guarded by ringMutex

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
  const std::lock_guard<std::mutex> lock(ringMutex);
  m.serial = ++newestSerial;
  ring[m.serial % kKeptLinkMessages] = m;
}

LinkMessage latestLinkMessage() {
  const std::lock_guard<std::mutex> lock(ringMutex);
  return newestSerial == 0 ? LinkMessage{} : ring[newestSerial % kKeptLinkMessages];
}

int linkMessagesAfter(unsigned serial, LinkMessage (&lines)[kKeptLinkMessages]) {
  const std::lock_guard<std::mutex> lock(ringMutex);
  unsigned first = serial + 1;
  if (newestSerial >= kKeptLinkMessages && first <= newestSerial - kKeptLinkMessages) {
    first = newestSerial - kKeptLinkMessages + 1;
  }
  int count = 0;
  for (unsigned s = first; s <= newestSerial; ++s) lines[count++] = ring[s % kKeptLinkMessages];
  return count;
}

}  // namespace quibodemo
