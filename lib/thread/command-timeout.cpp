// The command deadline, kept by the communication thread robot by robot as
// it serves them.
#include "command-timeout.h"

#include "quibolink.h"
#include "robot-table.h"

std::atomic<uint32_t> commandTimeoutMs{0};

namespace {

// Communication thread only: when each robot's command was last seen
// touched (0: not served since the thread started), and whether the
// deadline stopped it since.
uint64_t touchedAtUs[kMaxRobots];
bool stoppedByDeadline[kMaxRobots];

constexpr uint64_t kNotYet = 0;

// Both wheels to 0 in one store, keeping the rest of the word, unless a
// caller changed it since it was read: that caller's command stands, and its
// touch starts the time again at the next service.
void stopWheels(int i) {
  uint64_t word = driveWord[i].load(std::memory_order_relaxed);
  const uint64_t stopped = withSpeeds(word, 0, 0);
  if (stopped != word) {
    driveWord[i].compare_exchange_strong(word, stopped, std::memory_order_relaxed);
  }
}

}  // namespace

void startCommandDeadlines() {
  for (int i = 0; i < kMaxRobots; ++i) {
    touchedAtUs[i] = kNotYet;
    stoppedByDeadline[i] = false;
  }
}

void keepCommandDeadline(int i, uint64_t nowUs) {
  // Taken at every service, deadline or not, so that a deadline set later
  // counts from the last touch, not from a touch long ago. A load, and a
  // store only after a touch: a touch that lands between the two is lost,
  // but its time is the one just taken.
  const bool touched = commandTouched[i].load(std::memory_order_relaxed) != 0;
  if (touched) commandTouched[i].store(0, std::memory_order_relaxed);
  if (touched || touchedAtUs[i] == kNotYet) {
    touchedAtUs[i] = nowUs;
    stoppedByDeadline[i] = false;
    return;
  }
  const uint64_t limitUs = uint64_t{commandTimeoutMs.load(std::memory_order_relaxed)} * 1000;
  if (limitUs == 0 || stoppedByDeadline[i] || nowUs - touchedAtUs[i] <= limitUs) return;
  stopWheels(i);
  stoppedByDeadline[i] = true;
}

extern "C" void setCommandTimeout(int ms) {
  if (ms >= 0) commandTimeoutMs.store(static_cast<uint32_t>(ms), std::memory_order_relaxed);
}
