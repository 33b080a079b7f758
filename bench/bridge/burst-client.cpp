// The bridge benchmark's burst of delivery requests: once every bridge reads
// requests it prints "ready" and waits for a line on its standard input;
// then it writes BURST requests at once, one robot after the other through
// the addresses given (ranges as 1001-1100), waits up to 30 s for their
// results and prints
// "burst N answered M once K first_ms F all_ms A": M requests answered, K of
// them exactly once, F and A the milliseconds to the first result and to the
// last.
//
//   burst-client BURST RANGE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "clocks.h"
#include "quibobus.h"
#include "take-samples.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: burst-client BURST RANGE...\n");
    return 2;
  }
  const int burst = std::atoi(argv[1]);
  std::vector<int> robots;
  for (int i = 2; i < argc; ++i) {
    const std::string range = argv[i];
    const size_t dash = range.find('-');
    const int first = std::atoi(range.substr(0, dash).c_str());
    const int last = dash == std::string::npos ? first : std::atoi(range.substr(dash + 1).c_str());
    for (int a = first; a <= last; ++a) robots.push_back(a);
  }
  if (burst < 1 || robots.empty()) return 2;
  const dds_entity_t participant = dds_create_participant(DDS_DOMAIN_DEFAULT, nullptr, nullptr);
  if (participant < 0) return 1;
  const dds_entity_t results = quibobus_create_reader(participant, QUIBO_TOPIC_DELIVERY_RESULT);
  const dds_entity_t requests = quibobus_create_writer(participant, QUIBO_TOPIC_DELIVERY_REQUEST);
  // Until every bridge reads requests: as many readers as the robots' stations.
  std::map<int, int> stations;
  for (int a : robots) stations[a / 1000] = 1;
  dds_publication_matched_status_t matched{};
  for (int i = 0; i < 2000 && matched.current_count < stations.size(); ++i) {
    dds_get_publication_matched_status(requests, &matched);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::printf("ready\n");
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) return 1;

  const uint64_t start = quibo::monotonicMicros();
  int failed = 0;
  for (int i = 0; i < burst; ++i) {
    QuiboBusDeliveryRequest r{};
    r.request_id = static_cast<uint64_t>(i) + 1;
    r.address = robots[static_cast<size_t>(i) % robots.size()];
    r.timeout_ms = 10000;
    r.green = static_cast<uint8_t>(i % 100);
    failed += dds_write(requests, &r) != DDS_RETCODE_OK;
  }
  std::map<uint64_t, int> answers;
  uint64_t firstUs = 0;
  uint64_t lastUs = 0;
  while (quibo::monotonicMicros() < start + 30 * 1000 * 1000 && answers.size() < size_t(burst)) {
    bus::takeSamples<QuiboBusDeliveryResult>(
        results, [&](const QuiboBusDeliveryResult &r, const dds_sample_info_t &info) {
          if (!info.valid_data || r.request_id < 1 || r.request_id > uint64_t(burst)) return;
          ++answers[r.request_id];
          lastUs = quibo::monotonicMicros() - start;
          if (firstUs == 0) firstUs = lastUs;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A little longer, for answers that come twice.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  bus::takeSamples<QuiboBusDeliveryResult>(
      results, [&](const QuiboBusDeliveryResult &r, const dds_sample_info_t &info) {
        if (info.valid_data && r.request_id >= 1 && r.request_id <= uint64_t(burst))
          ++answers[r.request_id];
      });
  int once = 0;
  for (const auto &[id, n] : answers) once += n == 1;
  std::printf("burst %d answered %zu once %d first_ms %.1f all_ms %.1f write_failures %d\n", burst,
              answers.size(), once, firstUs / 1000.0, lastUs / 1000.0, failed);
  dds_delete(participant);
  return 0;
}
