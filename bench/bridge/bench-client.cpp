// The far end of the bridge benchmark: writes a RobotCommand every 20 ms,
// to one robot after the other, each with a new red LED level and the
// wheels at rest, and logs "pub ADDRESS RED MICROSECONDS" (CLOCK_MONOTONIC)
// just before each write; meanwhile counts the RobotState samples of every
// robot, how long after its stamp (the wall clock when the bridge read the
// report) each was taken, and reads the station's exchange rate. At the end
// it prints "states_per_robot_s", "exchange_rate", "robots",
// "samples_per_report" and "state_age_median_ms", "state_age_p99_ms".
//
//   bench-client FIRST LAST SECONDS PUB_LOG
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "../figures.h"
#include "clocks.h"
#include "quibobus.h"
#include "take-samples.h"

namespace {

struct Counts {
  uint64_t samples = 0;
  uint64_t firstReports = 0;
  uint64_t lastReports = 0;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench-client FIRST LAST SECONDS PUB_LOG\n");
    return 2;
  }
  const int first = std::atoi(argv[1]);
  const int last = std::atoi(argv[2]);
  const uint64_t seconds = std::strtoull(argv[3], nullptr, 10);
  FILE *log = std::fopen(argv[4], "w");
  if (first < 1 || last < first || seconds == 0 || !log) {
    std::fprintf(stderr, "bench-client: bad arguments\n");
    return 2;
  }
  const dds_entity_t participant = dds_create_participant(DDS_DOMAIN_DEFAULT, nullptr, nullptr);
  if (participant < 0) return 1;
  // Taken every millisecond: the reader's history holds far more than comes meanwhile.
  const dds_entity_t states = quibobus_create_reader(participant, QUIBO_TOPIC_ROBOT_STATE);
  const dds_entity_t stations = quibobus_create_reader(participant, QUIBO_TOPIC_STATION);
  const dds_entity_t commands = quibobus_create_writer(participant, QUIBO_TOPIC_ROBOT_COMMAND);

  // Until the bridge serves and takes commands.
  double exchangeRate = 0;
  bool serving = false;
  const auto readStations = [&] {
    bus::takeSamples<QuiboBusStation>(stations,
                                      [&](const QuiboBusStation &s, const dds_sample_info_t &info) {
                                        if (!info.valid_data) return;
                                        serving = s.serving;
                                        if (s.exchange_rate > 0) exchangeRate = s.exchange_rate;
                                      });
  };
  for (int i = 0; i < 2000; ++i) {
    readStations();
    dds_publication_matched_status_t matched{};
    dds_get_publication_matched_status(commands, &matched);
    if (serving && matched.current_count > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!serving) {
    std::fprintf(stderr, "bench-client: no station serves\n");
    return 1;
  }

  std::map<int, Counts> counts;
  std::vector<double> ageMs;  // take time minus stamp, of every state
  std::map<int, uint8_t> red;
  const uint64_t start = quibo::monotonicMicros();
  uint64_t next = start;
  int address = first;
  while (quibo::monotonicMicros() < start + seconds * 1000000u) {
    bus::takeSamples<QuiboBusRobotState>(
        states, [&](const QuiboBusRobotState &s, const dds_sample_info_t &info) {
          if (!info.valid_data) return;
          const int64_t stampNs = int64_t{s.stamp_sec} * 1000000000 + s.stamp_nanosec;
          ageMs.push_back(static_cast<double>(quibo::wallNanos() - stampNs) / 1e6);
          Counts &c = counts[s.address];
          if (c.samples++ == 0) c.firstReports = s.reports;
          c.lastReports = s.reports;
        });
    readStations();
    if (quibo::monotonicMicros() >= next) {
      uint8_t &level = red[address];
      level = static_cast<uint8_t>(level % 100 + 1);
      QuiboBusRobotCommand c{};
      c.address = address;
      c.red = level;
      std::fprintf(log, "pub %d %u %llu\n", address, level,
                   static_cast<unsigned long long>(quibo::monotonicMicros()));
      dds_write(commands, &c);
      address = address == last ? first : address + 1;
      next += 20000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::fclose(log);

  uint64_t samples = 0;
  uint64_t reports = 0;
  for (const auto &[a, c] : counts) {
    samples += c.samples;
    reports += c.lastReports - c.firstReports + 1;
  }
  const double robots = static_cast<double>(counts.size());
  std::printf("robots %zu\n", counts.size());
  std::printf(
      "states_per_robot_s %.2f\n",
      robots > 0 ? static_cast<double>(samples) / robots / static_cast<double>(seconds) : 0);
  std::printf("exchange_rate %.1f\n", exchangeRate);
  std::printf("samples_per_report %.4f\n",
              reports ? static_cast<double>(samples) / static_cast<double>(reports) : 0);
  std::printf("state_age_median_ms %.2f\n", bench::percentile(ageMs, 0.5));
  std::printf("state_age_p99_ms %.2f\n", bench::percentile(ageMs, 0.99));
  dds_delete(participant);
  return 0;
}
