/* Follows the dark line on the floor with the four ground sensors for a
 * while, steering towards the darker side, then stops and tells how much of
 * the time the robot had the line under it.
 *
 *   follow-line [ADDRESS [SECONDS]]   (default 3001, 10 s)
 *
 * Start the robot on the line, facing along it. Exit status 0 when the line
 * was under the robot at least 90 % of the time. */
#define _POSIX_C_SOURCE 200809L
#include <quibolink.h>
#include <stdio.h>
#include <time.h>

#include "command-line.h"

enum {
  kBaseSpeed = 40,
  kMaxTurn = 30,
  kLight = 900, /* a light floor, about */
  kDark = 180,  /* the dark line, about */
  kPollMs = 10,
};

static void sleep_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

static int is_dark(int reading) { return reading > 0 && reading < (kLight + kDark) / 2; }

int main(int argc, char **argv) {
  static const char usage[] = "follow-line [ADDRESS [SECONDS]]";
  check_command_line(argc, argv, 2, usage);
  int robot = argc > 1 ? number_argument(argv[1], "ADDRESS", 0, 65535, usage) : 3001;
  const int seconds = argc > 2 ? number_argument(argv[2], "SECONDS", 1, 3600, usage) : 10;

  printf("quibolink %s (%s); robot %d follows the line for %d s\n", quibolinkVersion(),
         quibolinkIsSimulator() ? "simulated robots" : "real base station", robot, seconds);
  startCommunication(&robot, 1);

  int samples = 0, on_line = 0, turn = 0;
  for (int elapsed_ms = 0; elapsed_ms < seconds * 1000; elapsed_ms += kPollMs) {
    /* 0 left, 1 front-left, 2 front-right, 3 right; 0 before the first report. */
    int g[QUIBO_GROUND_SENSORS];
    getAllGround(robot, g);
    if (g[1] > 0 && g[2] > 0) {
      ++samples;
      if (is_dark(g[0]) || is_dark(g[1]) || is_dark(g[2]) || is_dark(g[3])) ++on_line;
      if (is_dark(g[0]) && !is_dark(g[3])) {
        turn = kMaxTurn; /* the line is far to the left */
      } else if (is_dark(g[3]) && !is_dark(g[0])) {
        turn = -kMaxTurn;
      } else if (is_dark(g[1]) || is_dark(g[2])) {
        /* The brighter inner sensor is the one leaving the line. */
        turn = kMaxTurn * (g[2] - g[1]) / (kLight - kDark);
      } /* line lost: keep turning the way we last turned */
    }
    setLeftSpeed(robot, (signed char)(kBaseSpeed - turn));
    setRightSpeed(robot, (signed char)(kBaseSpeed + turn));
    sleep_ms(kPollMs);
  }

  setLeftSpeed(robot, 0);
  setRightSpeed(robot, 0);
  waitForUpdate(robot, 500000);
  const int share = samples ? 100 * on_line / samples : 0;
  printf("drove %d mm of wheel travel, the line under the robot %d %% of the time\n",
         (getLeftMotSteps(robot) + getRightMotSteps(robot)) / 16, share);
  stopCommunication();
  return share >= 90 ? 0 : 1;
}
