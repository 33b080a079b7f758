// What the library itself costs: one exchange (alone, with a program's
// event descriptor attached, and while a recording is on), a setter and a
// getter at the worst-case address lookup, how closely the thread keeps its
// pacing (in each mode, with and without real-time priority, and recording)
// beside a minimal loop written by hand, the exchange rate while a message
// handler takes a second per line, how soon a delivery wait returns after
// the reply, and a recording's file size per hour.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/prctl.h>
#include <time.h>
#endif

#include "clock.h"
#include "exchange.h"
#include "instant-transport.h"
#include "link-events.h"
#include "link-stats.h"
#include "pacing.h"
#include "quibolink.h"
#include "recording-ring.h"
#include "recording.h"
#include "transport.h"

namespace {

void setHundredRobots() {
  int addrs[100];
  for (int i = 0; i < 100; ++i) addrs[i] = 1000 + i;
  setRobotAddresses(addrs, 100);
}

void BM_TransferData(benchmark::State &state) {
  setHundredRobots();
  stopNotingSends();
  for (auto _ : state) transferData();
}
BENCHMARK(BM_TransferData);

// The same, with what the thread does after each exchange for a program that
// waits: the exchange count published, the waits woken, and one write to the
// event descriptor (a program has asked for it; nobody reads it here).
void BM_TransferDataWithEventReader(benchmark::State &state) {
  setHundredRobots();
  stopNotingSends();
  if (getLinkEventFd() < 0) {
    state.SkipWithError("no event descriptor");
    return;
  }
  for (auto _ : state) {
    transferData();
    tellExchangeDone(exchangesMade.load(std::memory_order_relaxed), lastExchange.news);
  }
}
BENCHMARK(BM_TransferDataWithEventReader);

// The same exchange while a recording is on: its copy into the ring. The
// ring is emptied here, off the clock, before it fills, so that every
// exchange takes the copy, never the drop.
void BM_TransferDataRecorded(benchmark::State &state) {
  setHundredRobots();
  discardRecorded();
  recordingOn.store(true);
  int sinceEmptied = 0;
  for (auto _ : state) {
    transferData();
    if (++sinceEmptied < static_cast<int>(kRingEntries) / 2) continue;
    state.PauseTiming();
    while (peekRecorded()) releaseRecorded();
    sinceEmptied = 0;
    state.ResumeTiming();
  }
  recordingOn.store(false);
  discardRecorded();
}
BENCHMARK(BM_TransferDataRecorded);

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

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values.empty()
             ? 0
             : values[static_cast<size_t>(share * static_cast<double>(values.size() - 1))];
}

// The intervals between the noted sends and what they show.
void reportSends(benchmark::State &state, size_t exchanges) {
  const uint64_t *t = noteSendTimes();
  std::vector<double> intervals;
  double atOrBelow = 0;
  for (size_t n = 1; n <= exchanges; ++n) {
    intervals.push_back(static_cast<double>(t[n] - t[n - 1]));
    if (t[n] - t[n - 1] <= kPacingUs) ++atOrBelow;
  }
  const double span = static_cast<double>(t[exchanges] - t[0]);
  state.counters["median_interval_us"] = percentile(intervals, 0.5);
  state.counters["p99_interval_us"] = percentile(intervals, 0.99);
  state.counters["min_interval_us"] = percentile(intervals, 0);
  state.counters["max_interval_us"] = percentile(intervals, 1);
  state.counters["intervals_at_or_below_4000_us"] = atOrBelow;
  state.counters["exchanges_per_s"] = static_cast<double>(exchanges) * 1e6 / span;
  state.counters["thread_cpu_percent"] =
      100.0 * static_cast<double>(senderCpuAtLastSendUs() - senderCpuAtFirstSendUs()) / span;
}

// The low-CPU thread's share of a processor and its mean spin margin, on a
// machine without load and at the normal scheduler: what the minimal loop
// is held against.
double libraryLowCpuPercent = 0;
double libraryLowCpuMarginUs = 0;

// A recording's file in the temporary folder, removed at the end.
struct RecordingFile {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("quibolink-bench-" + std::to_string(getpid()) + ".pcap"))
                         .string();
  RecordingFile() { setLinkRecording(path.c_str()); }
  ~RecordingFile() {
    setLinkRecording(nullptr);
    std::remove(path.c_str());
  }
  uintmax_t bytes() const { return std::filesystem::file_size(path); }
};

// Runs the real thread for a few thousand exchanges in one pacing mode, at
// one real-time priority, and reports the intervals between its sends (each
// one's submission), the exchanges per second and the share of a processor
// that the thread used, from its own CPU clock; with a recording on when
// asked.
void pacingRun(benchmark::State &state, bool recorded) {
  const int mode = static_cast<int>(state.range(0));
  const int priority = static_cast<int>(state.range(1));
  const size_t exchanges = static_cast<size_t>(state.range(2));
  double marginSum = 0;
  double marginSamples = 0;
  QuiboLinkStats stats{};
  stats.size = sizeof stats;
  for (auto _ : state) {
    setPacingMode(mode);
    setLinkPriority(priority);
    std::optional<RecordingFile> recording;
    if (recorded) recording.emplace();
    startNotingSends();
    int addrs[4] = {1, 2, 3, 4};
    startCommunication(addrs, 4);
    while (notedSends() < exchanges + 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      marginSum += static_cast<double>(spinMarginUs());
      ++marginSamples;
      getLinkStats(&stats);
    }
    stopCommunication();
  }
  setPacingMode(QUIBO_PACING_SPIN);
  setLinkPriority(0);
  reportSends(state, exchanges);
  state.counters["priority_in_force"] = stats.linkPriority;
  state.counters["spin_margin_us"] = marginSum / marginSamples;
  if (recorded) state.counters["recording_dropped"] = static_cast<double>(stats.recordingDropped);
  if (!recorded && mode == QUIBO_PACING_LOW_CPU && priority == 0) {
    libraryLowCpuPercent = state.counters["thread_cpu_percent"];
    libraryLowCpuMarginUs = marginSum / marginSamples;
  }
}

void BM_Pacing(benchmark::State &state) { pacingRun(state, false); }
BENCHMARK(BM_Pacing)
    ->ArgNames({"mode", "priority", "exchanges"})
    ->Args({QUIBO_PACING_SPIN, 0, 2500})
    ->Args({QUIBO_PACING_LOW_CPU, 0, 2500})
    ->Args({QUIBO_PACING_SPIN, 10, 2500})
    ->Args({QUIBO_PACING_LOW_CPU, 10, 2500})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_PacingRecorded(benchmark::State &state) { pacingRun(state, true); }
BENCHMARK(BM_PacingRecorded)
    ->ArgNames({"mode", "priority", "exchanges"})
    ->Args({QUIBO_PACING_SPIN, 0, 2500})
    ->Args({QUIBO_PACING_LOW_CPU, 0, 2500})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A recording's growth per exchange, and per hour at the link's full pace of
// 250 exchanges a second, with 4 and 100 robots: from two runs of different
// lengths, each a file of its own, so that what each file begins with (the
// file's header, the link's description) drops out.
void BM_RecordingFileSize(benchmark::State &state) {
  const int robots = static_cast<int>(state.range(0));
  int addrs[100];
  for (int i = 0; i < robots; ++i) addrs[i] = 2000 + i;
  QuiboLinkStats stats{};
  stats.size = sizeof stats;
  auto run = [&](std::chrono::milliseconds length, double &bytes, double &exchanges) {
    RecordingFile recording;
    getLinkStats(&stats);
    const uint64_t before = stats.exchanges;
    startCommunication(addrs, robots);
    std::this_thread::sleep_for(length);
    stopCommunication();  // the file holds every exchange up to here
    getLinkStats(&stats);
    exchanges = static_cast<double>(stats.exchanges - before);
    bytes = static_cast<double>(recording.bytes());
  };
  double shortBytes = 0, shortExchanges = 0, longBytes = 0, longExchanges = 0;
  for (auto _ : state) {
    run(std::chrono::milliseconds(400), shortBytes, shortExchanges);
    run(std::chrono::milliseconds(2400), longBytes, longExchanges);
  }
  const double perExchange = (longBytes - shortBytes) / (longExchanges - shortExchanges);
  state.counters["bytes_per_exchange"] = perExchange;
  state.counters["first_records_bytes"] = shortBytes - perExchange * shortExchanges;
  state.counters["mb_per_hour"] = perExchange * 250 * 3600 / 1e6;
}
BENCHMARK(BM_RecordingFileSize)
    ->ArgNames({"robots"})
    ->Arg(4)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

#if defined(__linux__)
// The pacing written by hand, without the library: one absolute sleep to
// the deadline minus the margin, a spin to the deadline, the same transfers.
// The margin is the one the library's low-CPU thread kept (run before this).
void minimalLoop(size_t exchanges, uint64_t marginUs) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  unsigned char command[64] = {0x27};
  unsigned char reply[64] = {};
  uint64_t submitted = monotonicMicros();
  for (size_t n = 0; n <= exchanges; ++n) {
    const uint64_t due = submitted + kPacingUs;
    const uint64_t wakeAt = due - marginUs;
    const timespec at{static_cast<time_t>(wakeAt / 1000000),
                      static_cast<long>(wakeAt % 1000000) * 1000};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    while (monotonicMicros() <= due) {
    }
    usb_send(command, 61);
    submitted = monotonicMicros();
    usb_receive(reply, 64);
  }
}

void BM_MinimalLoop(benchmark::State &state) {
  const size_t exchanges = static_cast<size_t>(state.range(0));
  const uint64_t marginUs =
      libraryLowCpuMarginUs > 0 ? static_cast<uint64_t>(libraryLowCpuMarginUs + 0.5) : 200;
  for (auto _ : state) {
    startNotingSends();
    std::thread loop(minimalLoop, exchanges, marginUs);
    loop.join();
  }
  reportSends(state, exchanges);
  state.counters["spin_margin_us"] = static_cast<double>(marginUs);
  if (libraryLowCpuPercent > 0) {
    state.counters["library_cpu_ratio"] =
        libraryLowCpuPercent / state.counters["thread_cpu_percent"];
  }
}
BENCHMARK(BM_MinimalLoop)
    ->ArgNames({"exchanges"})
    ->Arg(2500)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
#endif

// The base station goes away every 50th exchange and comes back at once: a
// storm of lines, a few a second after the limit, each of which the
// program's handler takes a second over (sleeping handlers: 1) or none
// (0). The exchange rate over the storm, which the handler must not change.
std::atomic<bool> handlerSleeps{false};
std::atomic<int> linesHandled{0};

void sleepingHandler(const char *, int, void *) {
  linesHandled.fetch_add(1);
  if (handlerSleeps.load()) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void BM_HandlerDuringUnplugStorm(benchmark::State &state) {
  const bool sleeps = state.range(0) != 0;
  double rate = 0;
  for (auto _ : state) {
    linesHandled.store(0);
    handlerSleeps.store(sleeps);
    setLinkMessageHandler(sleepingHandler, nullptr);
    unplugEverySend(50);
    int addrs[4] = {1, 2, 3, 4};
    startCommunication(addrs, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    QuiboLinkStats before{}, after{};
    before.size = after.size = sizeof before;
    getLinkStats(&before);
    const uint64_t start = monotonicMicros();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    getLinkStats(&after);
    rate = static_cast<double>(after.exchanges - before.exchanges) * 1e6 /
           static_cast<double>(monotonicMicros() - start);
    handlerSleeps.store(false);  // the stop hands the rest over without the seconds
    stopCommunication();
    unplugEverySend(0);
    setLinkMessageHandler(nullptr, nullptr);
  }
  state.counters["exchanges_per_s"] = rate;
  state.counters["lines_handled"] = linesHandled.load();
}
BENCHMARK(BM_HandlerDuringUnplugStorm)
    ->ArgNames({"sleeping_handler"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A caller waits for delivery again and again; each return is measured from
// the reply that delivered (the last one before the return: the next comes
// 4 ms later).
void BM_DeliveryWake(benchmark::State &state) {
  const int mode = static_cast<int>(state.range(0));
  const int waits = static_cast<int>(state.range(1));
  std::vector<double> after;
  int timedOut = 0;
  for (auto _ : state) {
    setPacingMode(mode);
    startNotingSends();
    int addrs[4] = {1, 2, 3, 4};
    startCommunication(addrs, 4);
    for (int w = 0; w < waits; ++w) {
      if (waitForUpdate(1, 1000000) != 0) {
        ++timedOut;
        continue;
      }
      const uint64_t returned = monotonicMicros();
      after.push_back(static_cast<double>(returned - lastReplyUs()));
    }
    stopCommunication();
  }
  setPacingMode(QUIBO_PACING_SPIN);
  state.counters["median_after_reply_us"] = percentile(after, 0.5);
  state.counters["p99_after_reply_us"] = percentile(after, 0.99);
  state.counters["max_after_reply_us"] = percentile(after, 1);
  state.counters["timed_out"] = timedOut;
}
BENCHMARK(BM_DeliveryWake)
    ->ArgNames({"mode", "waits"})
    ->Args({QUIBO_PACING_SPIN, 300})
    ->Args({QUIBO_PACING_LOW_CPU, 300})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
