/* Gives each robot one complete command (LED colour, flags, speeds, small
 * LEDs) with sendMessageToRobot(), which waits until the robot has it. A robot
 * that does not confirm in time gets the command again, up to three times;
 * after that it is reported and the others go on.
 *
 *   command-each [ADDRESS...]        (up to 16; default 11 22 33 44)
 *
 * sendMessageToRobot() makes the library's table this one robot: it suits
 * robots commanded one after another. To keep several robots in use, set each
 * with setCompletePacket() and wait with waitForUpdate(). Exit status 0 when
 * every robot got its command. */
#include <quibolink.h>
#include <stdio.h>

#include "command-line.h"

enum { kMaxAddresses = 16, kTries = 3 };
static const unsigned kTimeoutUs = 300000;

int main(int argc, char **argv) {
  int addresses[kMaxAddresses] = {11, 22, 33, 44};
  int count = 4;
  static const char usage[] = "command-each [ADDRESS...]";
  check_command_line(argc, argv, kMaxAddresses, usage);
  if (argc > 1) {
    count = argc - 1;
    for (int i = 0; i < count; ++i)
      addresses[i] = number_argument(argv[i + 1], "ADDRESS", 0, 65535, usage);
  }

  printf("quibolink %s (%s); one command to each of %d robots\n", quibolinkVersion(),
         quibolinkIsSimulator() ? "simulated robots" : "real base station", count);
  startCommunication(addresses, count);

  /* Green, standing still, front IR emitters on, small LEDs 0 and 4 lit. */
  const unsigned char flags[2] = {QUIBO_FLAG1_FRONT_IRS, 0};
  const unsigned char small_leds = (1u << 0) | (1u << 4);
  int missing = 0;
  for (int i = 0; i < count; ++i) {
    int tries = 0, late = 1;
    while (late && tries < kTries) {
      ++tries;
      late = sendMessageToRobot(addresses[i], 0, 100, 0, flags, 0, 0, small_leds, kTimeoutUs);
    }
    if (late) {
      /* Not confirmed: switched off, asleep, out of range or a wrong address.
       * Its command stays in the table until another robot takes its place. */
      printf("robot %d: not delivered after %d tries of %u ms\n", addresses[i], tries,
             kTimeoutUs / 1000);
      ++missing;
    } else {
      printf("robot %d: delivered (try %d)\n", addresses[i], tries);
    }
  }
  printf("%d of %d robots have their command\n", count - missing, count);
  stopCommunication();
  return missing == 0 ? 0 : 1;
}
