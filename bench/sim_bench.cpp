// What the simulator costs per exchange of the library's 4 ms: 4, 40 or 100
// robots standing idle, driving straight on, or driving with obstacle
// avoidance, among 0, 16 or 64 walls; and how often it allocates meanwhile.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "allocation-counter.h"
#include "base-station.h"
#include "world.h"

namespace {

constexpr int64_t kExchangeUs = 4000;

// A 2 m x 1.6 m walled table with dark lines; robots on a 10 x 10 grid,
// filled row by row, and short walls in the gaps between them.
constexpr int kGridSide = 10;
constexpr double kColumnStepMm = 200, kRowStepMm = 155, kFirstMm = 100;

sim::WorldSetup scene(int robots, int walls) {
  sim::WorldSetup s;
  s.arena.width = 2000;
  s.arena.height = 1600;
  for (bool &w : s.arena.sideWall) w = true;
  s.arena.lines.push_back({{{150, 150}, {1850, 1450}}, 20});
  s.arena.rings.push_back({{1000, 800}, 500, 20});
  // 81 gaps between four robots; taken in a scattered order, 37 being prime to 81.
  constexpr int kGaps = (kGridSide - 1) * (kGridSide - 1);
  const sim::Vec2 halves[3] = {{40, 0}, {0, 40}, {28, 28}};
  for (int k = 0; k < walls && k < kGaps; ++k) {
    const int gap = k * 37 % kGaps;
    const sim::Vec2 centre{kFirstMm + kColumnStepMm * (gap % (kGridSide - 1) + 0.5),
                           kFirstMm + kRowStepMm * (gap / (kGridSide - 1) + 0.5)};
    s.arena.extraWalls.push_back({centre - halves[k % 3], centre + halves[k % 3]});
  }
  for (int i = 0; i < robots; ++i) {
    s.robots.push_back({static_cast<uint16_t>(1 + i), kFirstMm + kColumnStepMm * (i % kGridSide),
                        kFirstMm + kRowStepMm * (i / kGridSide), 15.0 * (i * 7 % 24)});
  }
  s.join = false;
  return s;
}

enum class Motion { kIdle, kDriving, kAvoiding };

// The command packet of each group of four robots, as the library builds it;
// the empty slots of a last group that is not full carry address 0.
std::vector<std::array<uint8_t, sim::kPacketBytes>> commandPackets(int robots, Motion motion) {
  std::vector<std::array<uint8_t, sim::kPacketBytes>> packets((robots + 3) / 4);
  for (int i = 0; i < robots; ++i) {
    auto &p = packets[i / 4];
    p[0] = sim::kCommandLeadByte;
    uint8_t *slot = &p[sim::commandSlotStart(i % 4)];
    const uint16_t address = static_cast<uint16_t>(1 + i);
    slot[13] = static_cast<uint8_t>(address >> 8);
    slot[14] = static_cast<uint8_t>(address & 0xFF);
    const uint8_t speed = motion == Motion::kIdle ? 0x80 : 0x80 | 100;
    slot[4] = speed;  // right wheel
    slot[5] = speed;  // left wheel
    if (motion == Motion::kAvoiding) slot[3] = sim::kFlagObstacleAvoidance;
  }
  return packets;
}

void simulatorExchange(benchmark::State &state, int robots, Motion motion, int walls) {
  sim::World world(scene(robots, walls));
  sim::BaseStation station(world, {});
  const auto packets = commandPackets(robots, motion);
  std::array<uint8_t, sim::kPacketBytes> reply{};
  // Every robot has its command before the clock starts.
  for (const auto &p : packets) station.exchange(p, reply, kExchangeUs);

  size_t group = 0;
  const uint64_t allocationsBefore = allocationsSoFar();
  for (auto _ : state) {
    station.exchange(packets[group], reply, kExchangeUs);
    benchmark::DoNotOptimize(reply.data());
    if (++group == packets.size()) group = 0;
  }
  state.counters["allocs_per_exchange"] =
      benchmark::Counter(static_cast<double>(allocationsSoFar() - allocationsBefore),
                         benchmark::Counter::kAvgIterations);
}

const int registered = [] {
  const std::pair<Motion, const char *> motions[] = {
      {Motion::kIdle, "idle"}, {Motion::kDriving, "driving"}, {Motion::kAvoiding, "avoiding"}};
  for (const auto &[motion, motionName] : motions) {
    for (int robots : {4, 40, 100}) {
      for (int walls : {0, 16, 64}) {
        const std::string name = "Simulator/" + std::string(motionName) + "/" +
                                 std::to_string(robots) + "robots/" + std::to_string(walls) +
                                 "walls";
        benchmark::RegisterBenchmark(name.c_str(), simulatorExchange, robots, motion, walls)
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
