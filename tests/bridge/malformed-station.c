/*
 * Writes COUNT Station samples whose host name is longer than the bus's type
 * holds, one every PERIOD_MS, as a faulty or hostile program on the bus
 * would; the readers' DDS drops each as malformed. Then it exits.
 *
 *   malformed-station COUNT PERIOD_MS
 */
#include <dds/dds.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oversized-station.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: malformed-station COUNT PERIOD_MS\n");
    return 2;
  }
  const int count = atoi(argv[1]);
  const int periodMs = atoi(argv[2]);
  const dds_entity_t participant = dds_create_participant(DDS_DOMAIN_DEFAULT, NULL, NULL);
  if (participant < 0) return 1;
  const dds_entity_t topic = dds_create_topic(participant, &quibolink_msg_dds__Station__desc,
                                              "rt/quibolink/station", NULL, NULL);
  dds_qos_t *qos = dds_create_qos();
  dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_MSECS(100));
  dds_qset_durability(qos, DDS_DURABILITY_TRANSIENT_LOCAL);
  dds_qset_liveliness(qos, DDS_LIVELINESS_AUTOMATIC, DDS_MSECS(1000));
  const dds_entity_t writer = dds_create_writer(participant, topic, qos, NULL);
  dds_delete_qos(qos);
  if (writer < 0) return 1;
  dds_publication_matched_status_t matched = {0};
  for (int i = 0; i < 2000 && matched.current_count == 0; ++i) {
    dds_get_publication_matched_status(writer, &matched);
    dds_sleepfor(DDS_MSECS(10));
  }
  if (matched.current_count == 0) return 1;
  quibolink_msg_dds__Station_ s;
  memset(&s, 0, sizeof s);
  snprintf(s.name, sizeof s.name, "forged");
  memset(s.host, 'h', 150);
  s.started_ns = 1;
  s.serving = true;
  for (int i = 0; i < count; ++i) {
    dds_write(writer, &s);
    dds_sleepfor(DDS_MSECS(periodMs));
  }
  printf("wrote %d\n", count);
  dds_delete(participant);
  return 0;
}
