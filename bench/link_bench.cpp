// What the library itself costs: one exchange, a setter and a getter at the
// worst-case address lookup, and how closely the thread keeps its pacing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "exchange.h"
#include "instant-transport.h"
#include "quibolink.h"

namespace {

void setHundredRobots() {
  int addrs[100];
  for (int i = 0; i < 100; ++i) addrs[i] = 1000 + i;
  setRobotAddresses(addrs, 100);
}

void BM_TransferData(benchmark::State &state) {
  setHundredRobots();
  for (auto _ : state) transferData();
}
BENCHMARK(BM_TransferData);

// The last of 100 addresses: the lookup scans the whole table.
void BM_SetterLastOfHundred(benchmark::State &state) {
  setHundredRobots();
  signed char v = 0;
  for (auto _ : state) setLeftSpeed(1099, v++);
}
BENCHMARK(BM_SetterLastOfHundred);

void BM_GetterLastOfHundred(benchmark::State &state) {
  setHundredRobots();
  for (auto _ : state) benchmark::DoNotOptimize(getProximity(1099, 3));
}
BENCHMARK(BM_GetterLastOfHundred);

// Runs the real thread for a few thousand exchanges and reports the excess of
// each interval between exchanges over the 4000 us pacing.
void BM_PacingPrecision(benchmark::State &state) {
  const size_t exchanges = static_cast<size_t>(state.range(0));
  std::vector<double> excess;
  for (auto _ : state) {
    startNotingSends();
    int addrs[4] = {1, 2, 3, 4};
    startCommunication(addrs, 4);
    while (notedSends() < exchanges + 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stopCommunication();
    const uint64_t *t = noteSendTimes();
    for (size_t n = 1; n <= exchanges; ++n) excess.push_back(static_cast<double>(t[n] - t[n - 1]) - 4000.0);
  }
  std::sort(excess.begin(), excess.end());
  state.counters["median_excess_us"] = excess[excess.size() / 2];
  state.counters["p99_excess_us"] = excess[excess.size() * 99 / 100];
  state.counters["max_excess_us"] = excess.back();
  state.counters["min_excess_us"] = excess.front();
}
BENCHMARK(BM_PacingPrecision)->Arg(3000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
