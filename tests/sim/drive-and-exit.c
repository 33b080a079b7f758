/* An ordinary program on the simulator variant: drives many robots in
 * circles, each LED lit, for a while, then either stops the link or returns
 * from main with the link still up, as many programs do.
 *
 *   drive-and-exit ROBOTS MILLISECONDS stop|no-stop
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "quibolink.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: drive-and-exit ROBOTS MILLISECONDS stop|no-stop\n");
    return 2;
  }
  const int count = atoi(argv[1]);
  const long ms = atol(argv[2]);
  int robots[100];
  if (count < 1 || count > 100 || ms < 0) return 2;
  for (int i = 0; i < count; ++i) robots[i] = 1000 + i;
  startCommunication(robots, count);
  for (int i = 0; i < count; ++i) {
    setLeftSpeed(robots[i], (signed char)(20 + i % 30));
    setRightSpeed(robots[i], (signed char)(40 + i % 20));
    setRed(robots[i], (unsigned char)(i % 3 == 0 ? 100 : 0));
    setGreen(robots[i], (unsigned char)(i % 3 == 1 ? 100 : 0));
    setBlue(robots[i], (unsigned char)(i % 3 == 2 ? 100 : 0));
  }
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
  if (strcmp(argv[3], "stop") == 0) stopCommunication();
  return 0;
}
