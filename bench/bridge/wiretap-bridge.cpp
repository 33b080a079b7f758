// quibobridge with the simulator linked in and a tap on the simulated robots:
// each time a robot's red LED level changes, that is when a command slot
// carrying the new level has reached the simulated base station, a line
// "wire ADDRESS RED MICROSECONDS" (CLOCK_MONOTONIC, the clock that every
// process on the machine shares) goes to the file that QUIBO_BENCH_WIRE_LOG
// names. Same command line as quibobridge.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_map>

#include "bridge-main.h"
#include "clocks.h"
#include "sim-view.h"

int main(int argc, char **argv) {
  const char *logPath = std::getenv("QUIBO_BENCH_WIRE_LOG");
  FILE *log = logPath ? std::fopen(logPath, "w") : nullptr;
  if (!log) {
    std::fprintf(stderr, "wiretap-bridge: set QUIBO_BENCH_WIRE_LOG to a writable file\n");
    return 2;
  }
  std::atomic<bool> done{false};
  // A look every 250 us, far finer than the 4 ms between exchanges.
  std::thread tap([&] {
    std::unordered_map<uint16_t, uint8_t> red;
    while (!done.load()) {
      const uint64_t now = quibo::monotonicMicros();
      for (const sim::RobotView &v : sim::simulatedRobots()) {
        const auto [it, added] = red.try_emplace(v.address, v.red);
        if (!added && it->second != v.red) {
          it->second = v.red;
          std::fprintf(log, "wire %u %u %llu\n", v.address, v.red,
                       static_cast<unsigned long long>(now));
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
  });
  const int status = bridge::bridgeMain(argc, argv);
  done.store(true);
  tap.join();
  std::fclose(log);
  return status;
}
