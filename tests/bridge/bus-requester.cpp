// A requester in a process of its own, for a test to kill: once a bridge
// reads its requests, it writes one DeliveryRequest per address (both wheels
// at SPEED, a time-out of a minute), prints "requested N" and waits.
//
//   bus-requester SPEED ADDRESS...
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "quibobus.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bus-requester SPEED ADDRESS...\n");
    return 2;
  }
  const int speed = std::atoi(argv[1]);
  const dds_entity_t participant = dds_create_participant(DDS_DOMAIN_DEFAULT, nullptr, nullptr);
  if (participant < 0) return 1;
  const dds_entity_t requests = quibobus_create_writer(participant, QUIBO_TOPIC_DELIVERY_REQUEST);
  dds_publication_matched_status_t matched{};
  for (int i = 0; i < 2000 && matched.current_count == 0; ++i) {
    dds_get_publication_matched_status(requests, &matched);
    usleep(10 * 1000);
  }
  if (matched.current_count == 0) {
    std::fprintf(stderr, "bus-requester: no bridge reads requests\n");
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    QuiboBusDeliveryRequest r{};
    r.request_id = 0xBE000000u + static_cast<uint64_t>(i);
    r.address = std::atoi(argv[i]);
    r.timeout_ms = 60 * 1000;
    r.left_speed = static_cast<int8_t>(speed);
    r.right_speed = static_cast<int8_t>(speed);
    if (dds_write(requests, &r) != DDS_RETCODE_OK) return 1;
  }
  std::printf("requested %d\n", argc - 2);
  std::fflush(stdout);
  for (;;) pause();
}
