// Stopping robots through the library's setters, and at the end of the demo
// waiting for the library to report the stop delivered, for a bounded time.
#include "stopping.h"

#include <quibolink.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "demo-state.h"

namespace quibodemo {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(2);

}  // namespace

// One store for both wheels: no packet carries a stopped wheel beside a driving one.
void stopWheels(uint32_t robot) { setSpeeds(robotAddress[robot], 0, 0); }

unsigned stopAllRobots() {
  // The stop is written first and the delivery state reset after it, so that
  // what counts towards the delivery carries the stop.
  for (uint32_t r = 0; r < 4; ++r) stopWheels(r);
  for (uint32_t r = 0; r < 4; ++r) resetMessageIsSentFlag(robotAddress[r]);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopConfirmMs);
  unsigned pending = 0xF, unconfirmed = 0;
  for (;;) {
    for (uint32_t r = 0; r < 4; ++r) {
      if ((pending & (1u << r)) == 0) continue;
      const signed char sent = messageIsSent(robotAddress[r]);
      if (sent == 0) continue;
      pending &= ~(1u << r);
      if (sent != 1) unconfirmed |= 1u << r;  // not in the library's table
    }
    if (pending == 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  return unconfirmed | pending;
}

void reportUnconfirmedStops(unsigned robots) {
  if (robots == 0) return;
  const bool several = (robots & (robots - 1)) != 0;
  std::printf("The stop was not confirmed within %d ms by the robot%s at address%s", kStopConfirmMs,
              several ? "s" : "", several ? "es" : "");
  const char *separator = " ";
  for (uint32_t r = 0; r < 4; ++r) {
    if ((robots & (1u << r)) == 0) continue;
    std::printf("%s%d", separator, robotAddress[r]);
    separator = ", ";
  }
  std::printf(": %s may still be moving.\n", several ? "they" : "it");
  std::fflush(stdout);
}

}  // namespace quibodemo
