/* Drives one robot straight ahead until its front proximity sensors see a
 * wall, then stops it and waits until the stop has reached the robot.
 *
 *   drive-to-wall [ADDRESS]          (default 3001)
 *
 * Exit status 0 when the robot stopped at a wall, 1 when it saw none within
 * the time limit. */
#define _POSIX_C_SOURCE 200809L
#include <quibolink.h>
#include <stdio.h>
#include <time.h>

#include "command-line.h"

enum {
  kSpeed = 60,      /* about 75 mm/s */
  kWallNear = 1000, /* proximity reading that counts as "a wall ahead" */
  kPollMs = 10,
  kTimeLimitMs = 30000,
};
static const unsigned kStopConfirmUs = 500000;

static void sleep_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

static int max_int(int a, int b) { return a > b ? a : b; }

int main(int argc, char **argv) {
  static const char usage[] = "drive-to-wall [ADDRESS]";
  check_command_line(argc, argv, 1, usage);
  int robot = argc > 1 ? number_argument(argv[1], "ADDRESS", 0, 65535, usage) : 3001;

  printf("quibolink %s (%s); robot %d drives ahead at speed %d\n", quibolinkVersion(),
         quibolinkIsSimulator() ? "simulated robots" : "real base station", robot, kSpeed);
  startCommunication(&robot, 1);
  setLeftSpeed(robot, kSpeed);
  setRightSpeed(robot, kSpeed);

  int front = 0, elapsed_ms = 0;
  while (elapsed_ms < kTimeLimitMs) {
    /* Sensors 0 and 7 look ahead, 15 degrees right and left of the heading. */
    front = max_int(getProximity(robot, 0), getProximity(robot, 7));
    if (front > kWallNear) break;
    sleep_ms(kPollMs);
    elapsed_ms += kPollMs;
  }

  setLeftSpeed(robot, 0);
  setRightSpeed(robot, 0);
  /* A setter only stores the speed; wait until the thread has delivered it. */
  const int stop_confirmed = waitForUpdate(robot, kStopConfirmUs) == 0;

  int at_wall = front > kWallNear;
  if (at_wall) {
    printf("front proximity %d after %.1f s: a wall ahead, stopped %d mm from the start\n", front,
           elapsed_ms / 1000.0, getOdomXpos(robot));
  } else {
    printf("no wall ahead within %d s (front proximity %d)\n", kTimeLimitMs / 1000, front);
  }
  printf(stop_confirmed ? "the robot has its stop command\n"
                        : "the stop command was not confirmed: is the robot on?\n");
  stopCommunication();
  return at_wall ? 0 : 1;
}
