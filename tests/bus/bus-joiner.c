/*
 * Joins the DDS domain that CYCLONEDDS_URI configures and stays until
 * killed: "joined" once it is on the bus, or Cyclone DDS's error and exit
 * status 1. For the test of how many processes a configuration admits.
 */
#include <dds/dds.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
  const dds_entity_t participant = dds_create_participant(DDS_DOMAIN_DEFAULT, NULL, NULL);
  if (participant < 0) {
    printf("cannot join: %s\n", dds_strretcode(participant));
    return 1;
  }
  printf("joined\n");
  fflush(stdout);
  for (;;) pause();
}
