/* An ordinary program built against quibolink, run on the simulator variant
 * through the library path: it drives two robots and checks that they moved
 * and sensed. Exit 0 on success. */
#include <stdio.h>
#include <time.h>

#include "quibolink.h"

static void pause_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

int main(void) {
  int robots[2] = {3001, 3002};
  int ok = 1;
  startCommunication(robots, 2);
  for (int i = 0; i < 2; ++i) {
    setLeftSpeed(robots[i], 50);
    setRightSpeed(robots[i], 50);
    setGreen(robots[i], 100);
  }
  pause_ms(1500);
  for (int i = 0; i < 2; ++i) {
    int ground[4];
    getAllGround(robots[i], ground);
    printf("robot %d: x %d mm, steps %d, ground %d, battery %d\n", robots[i],
           getOdomXpos(robots[i]), getLeftMotSteps(robots[i]), ground[0], getBatteryAdc(robots[i]));
    if (getOdomXpos(robots[i]) <= 10 || getLeftMotSteps(robots[i]) <= 80 || ground[0] <= 0) ok = 0;
  }
  stopCommunication();
  return ok ? 0 : 1;
}
