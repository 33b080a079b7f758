// Figures of quibodash with a full lab on the loopback bus (not a test: it
// prints what it measures): 8 (or STATIONS) stations of 100 simulated
// robots each, the dashboard, and its page in headless Chromium, first
// showing the fleet alone, then also the plots of one robot.
//
//   quibo_dash_figures [SECONDS [STATIONS]]   (default 20 and 8; after a warm-up of 8 s)
//
// In each phase: the dashboard's CPU (all its threads, Cyclone DDS's among
// them), the bytes and messages per second its page receives, and the time
// from a robot's report (when its station decoded it) to its tile on the
// page's screen, for every tile that a report changed. So that tiles change,
// every robot turns on the spot for 2 s and stands for 2 s, over and over.
// Beside it, for scale, the CPU of a plain reader that takes every
// RobotState sample ten times a second and does nothing else (what the
// full states cost a reader), which also counts the bytes of the samples on
// the bus per robot: full states against fleet summaries.
//
//   quibo_dash_figures --plain-reader   (that reader, started by the figures)
#include <dds/ddsi/ddsi_serdata.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "../../tests/sim/temp-dir.h"
#include "bridge-programs.h"
#include "headless-browser.h"
#include "page-probe.h"
#include "poll-until.h"
#include "take-samples.h"

using namespace bustest;
using namespace bridgetest;
using std::chrono::seconds;

namespace {

constexpr int kRobotsEach = 100;
constexpr double kCpuGoalPercent = 5;
constexpr double kLatencyGoalMs = 200;

// utime + stime of the whole process, in clock ticks.
long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat(std::istreambuf_iterator<char>(in), {});
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t i = static_cast<size_t>(p / 100 * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(i, values.size() - 1)];
}

// The bytes (serialized) of every sample waiting in reader, taken.
uint64_t takeBytes(dds_entity_t reader, uint64_t &samples) {
  uint64_t bytes = 0;
  for (;;) {
    ddsi_serdata *data[64];
    dds_sample_info_t infos[64];
    const dds_return_t n = dds_takecdr(reader, data, 64, infos, DDS_ANY_STATE);
    if (n <= 0) return bytes;
    for (int i = 0; i < n; ++i) {
      if (infos[i].valid_data) {
        bytes += ddsi_serdata_size(data[i]);
        ++samples;
      }
      ddsi_serdata_unref(data[i]);
    }
  }
}

// Takes every RobotState and FleetSummary ten times a second, until killed,
// and prints the bytes and samples of each so far, once a second.
int plainReader() {
  const dds_entity_t participant = dds_create_participant(DDS_DOMAIN_DEFAULT, nullptr, nullptr);
  const dds_entity_t states = quibobus_create_reader(participant, QUIBO_TOPIC_ROBOT_STATE);
  const dds_entity_t summaries = quibobus_create_reader(participant, QUIBO_TOPIC_FLEET_SUMMARY);
  if (states < 0 || summaries < 0) return 1;
  uint64_t stateBytes = 0, stateSamples = 0, summaryBytes = 0, summarySamples = 0;
  for (int tick = 1;; ++tick) {
    stateBytes += takeBytes(states, stateSamples);
    summaryBytes += takeBytes(summaries, summarySamples);
    if (tick % 10 == 0) {
      std::printf("bytes %llu %llu %llu %llu\n", static_cast<unsigned long long>(stateBytes),
                  static_cast<unsigned long long>(stateSamples),
                  static_cast<unsigned long long>(summaryBytes),
                  static_cast<unsigned long long>(summarySamples));
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The reader's last line: bytes and samples of states, then of summaries.
std::array<double, 4> lastCount(const Program &reader) {
  std::istringstream lines(reader.output());
  std::array<double, 4> counts{};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word;
    if (words >> word && word == "bytes") words >> counts[0] >> counts[1] >> counts[2] >> counts[3];
  }
  return counts;
}

// CPU of a process, in percent of a core, over a window.
struct CpuWindow {
  pid_t pid;
  long ticks = 0;
  Clock::time_point at;
  explicit CpuWindow(pid_t p) : pid(p), ticks(cpuTicks(p)), at(Clock::now()) {}
  double percent() const {
    const double elapsed = std::chrono::duration<double>(Clock::now() - at).count();
    return 100.0 * static_cast<double>(cpuTicks(pid) - ticks) /
           static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;
  }
};

// What one phase measured.
struct Phase {
  double cpu = 0;        // the dashboard's, percent of a core
  double readerCpu = 0;  // the plain reader's
  double pageBytesPerSecond = 0;
  double pageMessagesPerSecond = 0;
  std::vector<double> latencies;  // report -> tile on screen, ms
  // Per robot and second on the bus: bytes and samples of states, then of
  // summaries.
  std::array<double, 4> perRobotSecond{};
};

int fail(const std::string &why) {
  std::fprintf(stderr, "quibo_dash_figures: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::string(argv[1]) == "--plain-reader") return plainReader();
  const int measureSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int kStations = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 32) : 8;
  const std::string chromium = dashtest::findChromium();
  if (chromium.empty()) return fail("no chromium: set QUIBO_CHROMIUM");
  useLoopbackBus();
  simtest::TempDir dir;

  std::vector<std::unique_ptr<Program>> stations;
  for (int k = 1; k <= kStations; ++k) {
    const int first = k * 1000 + 1;
    const std::string scene = dir.write("scene" + std::to_string(k) + ".txt",
                                        gridScene(addressRange(first, kRobotsEach)));
    stations.push_back(startBridge({"--station", "lab-" + std::to_string(k), "--robots",
                                    std::to_string(first) + "-" + std::to_string(first + 99)},
                                   scene, dir.file("station" + std::to_string(k) + ".out")));
  }
  Program dash(QUIBODASH_PATH, {"--listen", "127.0.0.1:0"}, {}, dir.file("dash.out"));
  std::smatch found;
  std::string output;
  if (!quibo::test::pollUntil(
          [&] {
            output = dash.output();
            return std::regex_search(output, found, std::regex("http://127\\.0\\.0\\.1:[0-9]+/"));
          },
          seconds(10))) {
    return fail("quibodash did not start: " + output);
  }
  const std::string url = found.str();
  const pid_t dashPid = dash.pid();

  dashtest::HeadlessBrowser browser(chromium, dir.file("profile"), dir.file("browser.out"), 1920,
                                    1080);
  browser.addScriptOnLoad(dashtest::kPageProbe);
  browser.open(url);
  const int robots = kStations * kRobotsEach;
  if (!browser.waitFor(
          "document.querySelectorAll('#tiles .tile').length === " + std::to_string(robots),
          seconds(60))) {
    return fail("the page never showed " + std::to_string(robots) + " robots");
  }
  BusView bus;
  std::atomic<bool> done{false};
  std::thread turner([&] {
    for (bool turn = true; !done.load(); turn = !turn) {
      for (int k = 1; k <= kStations; ++k) {
        for (const int address : addressRange(k * 1000 + 1, kRobotsEach)) {
          QuiboBusRobotCommand command{};
          command.address = address;
          command.left_speed = turn ? 20 : 0;
          command.right_speed = turn ? -20 : 0;
          bus.command(command);
        }
      }
      for (int i = 0; i < 20 && !done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  Program reader("/proc/self/exe", {"--plain-reader"}, {}, dir.file("reader.out"));
  std::this_thread::sleep_for(seconds(8));

  // The probe's plots hold the page's elements: only its figures come back.
  const std::string figures =
      "({messages: pageProbe.messages, bytes: pageProbe.bytes, latencies: pageProbe.latencies})";
  const auto measure = [&] {
    Phase phase;
    browser.evaluate("window.pageProbe.latencies = []");
    const nlohmann::json before = browser.evaluate(figures);
    const CpuWindow dashCpu(dashPid);
    const CpuWindow readerCpu(reader.pid());
    const std::array<double, 4> countsBefore = lastCount(reader);
    const auto start = Clock::now();
    std::this_thread::sleep_for(seconds(measureSeconds));
    phase.cpu = dashCpu.percent();
    phase.readerCpu = readerCpu.percent();
    const std::array<double, 4> countsAfter = lastCount(reader);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const nlohmann::json after = browser.evaluate(figures);
    phase.pageBytesPerSecond =
        (after["bytes"].get<double>() - before["bytes"].get<double>()) / elapsed;
    phase.pageMessagesPerSecond =
        (after["messages"].get<double>() - before["messages"].get<double>()) / elapsed;
    phase.latencies = after["latencies"].get<std::vector<double>>();
    // The reader prints once a second: the counts span about the window.
    for (size_t i = 0; i < phase.perRobotSecond.size(); ++i)
      phase.perRobotSecond[i] = (countsAfter[i] - countsBefore[i]) / robots / elapsed;
    return phase;
  };
  // The fleet alone on the page; then one robot's plots beside it.
  const Phase fleet = measure();
  browser.click(".tile[data-address=\"1001\"]");
  std::this_thread::sleep_for(seconds(3));
  const Phase plots = measure();
  done.store(true);
  turner.join();
  browser.screenshot(dir.file("fleet.png"));
  std::filesystem::copy_file(dir.file("fleet.png"), "quibodash-" + std::to_string(robots) + ".png",
                             std::filesystem::copy_options::overwrite_existing);

  std::printf("quibodash with %d stations x %d robots on the loopback bus, %d s each phase\n",
              kStations, kRobotsEach, measureSeconds);
  std::printf(
      "dashboard CPU: %.1f %% of a core with the fleet on its page (goal <= %.0f %%), %.1f %% "
      "with one robot's plots open too; a plain reader of every RobotState alone: %.1f %%\n",
      fleet.cpu, kCpuGoalPercent, plots.cpu, fleet.readerCpu);
  std::printf(
      "on the bus per robot: full states %.0f B/s (%.1f samples/s), fleet summary %.1f B/s "
      "(%.2f summaries/s of its station)\n",
      fleet.perRobotSecond[0], fleet.perRobotSecond[1], fleet.perRobotSecond[2],
      fleet.perRobotSecond[3] * kRobotsEach);
  for (const auto &[name, phase] : {std::pair{"fleet", &fleet}, std::pair{"plots open", &plots}}) {
    std::printf("%s: to the page %.1f kB/s in %.1f messages/s (at most 10 updates a second)\n",
                name, phase->pageBytesPerSecond / 1000, phase->pageMessagesPerSecond);
    std::printf(
        "%s: report -> tile on screen: median %.0f ms, p99 %.0f ms, max %.0f ms over %zu "
        "changed tiles (goal p99 <= %.0f ms)\n",
        name, percentile(phase->latencies, 50), percentile(phase->latencies, 99),
        percentile(phase->latencies, 100), phase->latencies.size(), kLatencyGoalMs);
  }
  std::printf("screenshot of the %d robots: quibodash-%d.png\n", robots, robots);
  const auto latencyMet = [](const Phase &p) {
    return !p.latencies.empty() && percentile(p.latencies, 99) <= kLatencyGoalMs;
  };
  const bool met = fleet.cpu <= kCpuGoalPercent && latencyMet(fleet) && latencyMet(plots);
  return met ? 0 : 1;
}
