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

// Runs the real thread for a few thousand exchanges in one pacing mode and
// reports the intervals between its sends (each lags its pacing point by a
// few microseconds, more or less each time) and the share of a processor that
// the thread used, from its own CPU clock.
void BM_Pacing(benchmark::State &state) {
  const int mode = static_cast<int>(state.range(0));
  const size_t exchanges = static_cast<size_t>(state.range(1));
  std::vector<double> intervals;
  double cpuShare = 0;
  for (auto _ : state) {
    setPacingMode(mode);
    startNotingSends();
    int addrs[4] = {1, 2, 3, 4};
    startCommunication(addrs, 4);
    while (notedSends() < exchanges + 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stopCommunication();
    const uint64_t *t = noteSendTimes();
    for (size_t n = 1; n <= exchanges; ++n) intervals.push_back(static_cast<double>(t[n] - t[n - 1]));
    cpuShare = static_cast<double>(senderCpuAtLastSendUs() - senderCpuAtFirstSendUs()) /
               static_cast<double>(t[exchanges] - t[0]);
  }
  setPacingMode(QUIBO_PACING_SPIN);
  std::sort(intervals.begin(), intervals.end());
  state.counters["median_interval_us"] = intervals[intervals.size() / 2];
  state.counters["p99_interval_us"] = intervals[intervals.size() * 99 / 100];
  state.counters["min_interval_us"] = intervals.front();
  state.counters["max_interval_us"] = intervals.back();
  state.counters["thread_cpu_percent"] = 100 * cpuShare;
}
BENCHMARK(BM_Pacing)
    ->ArgNames({"mode", "exchanges"})
    ->Args({QUIBO_PACING_SPIN, 2500})
    ->Args({QUIBO_PACING_LOW_CPU, 2500})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
