/* A census of a whole fleet: starts the link with COUNT robots of
 * consecutive addresses, waits for the first link-quality window to close
 * (5 s), then prints one line per robot: address, battery, link quality.
 *
 *   census [COUNT [FIRST_ADDRESS]]    (default 100 robots from 1001)
 *
 * A robot that never answered shows "-" for its battery. Exit status 0 when
 * every robot answered. */
#define _POSIX_C_SOURCE 200809L
#include <quibolink.h>
#include <stdio.h>
#include <time.h>

#include "command-line.h"

static void sleep_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

int main(int argc, char **argv) {
  static const char usage[] = "census [COUNT [FIRST_ADDRESS]]";
  check_command_line(argc, argv, 2, usage);
  const int count =
      argc > 1 ? number_argument(argv[1], "COUNT", 1, QUIBO_MAX_ROBOTS, usage) : QUIBO_MAX_ROBOTS;
  /* The radio carries addresses 0..65535. */
  const int first =
      argc > 2 ? number_argument(argv[2], "FIRST_ADDRESS", 0, 65536 - count, usage) : 1001;

  int addresses[QUIBO_MAX_ROBOTS];
  for (int i = 0; i < count; ++i) addresses[i] = first + i;
  printf("quibolink %s (%s); %d robots, one report each every %d ms\n", quibolinkVersion(),
         quibolinkIsSimulator() ? "simulated robots" : "real base station", count,
         (count + 3) / 4 * 4);
  startCommunication(addresses, count);
  printf("waiting 6 s: the link quality covers windows of 5 s\n");
  sleep_ms(6000);

  int silent = 0;
  printf("%8s %8s %8s %8s\n", "address", "battery", "adc", "link");
  for (int i = 0; i < count; ++i) {
    const int adc = getBatteryAdc(addresses[i]); /* also renews the percentage */
    const double quality = getRFQuality(addresses[i]);
    if (adc > 0) {
      printf("%8d %7d%% %8d %7.1f%%\n", addresses[i], getBatteryPercent(addresses[i]), adc,
             quality);
    } else {
      printf("%8d %8s %8s %7.1f%%\n", addresses[i], "-", "-", quality);
      ++silent;
    }
  }
  printf("%d of %d robots answered\n", count - silent, count);
  stopCommunication();
  return silent == 0 ? 0 : 1;
}
