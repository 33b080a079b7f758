// quibodemo: asks for four robot addresses, brings the link up and lets the
// user steer one robot at a time while it shows the readings of all four,
// until q or a signal that ends it (Ctrl-C, SIGTERM, a closed terminal); then
// it stops all four before the link. Ctrl-Z stops them before it suspends.
// Built on the many-robot interface, or on the four-robot one with
// QUIBODEMO_FOUR_ROBOT. --help prints its usage instead.
#include <quibolink.h>

#include <cstdio>

#include "address-prompt.h"
#include "command-line.h"
#include "demo-state.h"
#include "input.h"
#include "interrupt.h"
#include "stopping.h"
#include "suspend.h"
#include "terminal.h"

namespace quibodemo {
namespace {

// The getters fill one row per robot; the link always has exactly four, which
// is what makes these two arrays the right size.
static_assert(sizeof robProx == 4 * 8 * sizeof(int) && sizeof robGround == 4 * 4 * sizeof(int));
int *asInts(uint32_t (*rows)[8]) { return reinterpret_cast<int *>(rows); }
int *asInts(uint32_t (*rows)[4]) { return reinterpret_cast<int *>(rows); }

#if defined(QUIBODEMO_FOUR_ROBOT)

constexpr const char *kProgramName = "quibodemo4";

void startLink() {
  openRobotComm();
  for (int i = 0; i < 4; ++i) setRobotAddress(i, robotAddress[i]);
}

void stopLink() { closeRobotComm(); }

void fetchReadings() {
  getAllProximity4(asInts(robProx));
  getAllGround4(asInts(robGround));
}

#else

constexpr const char *kProgramName = "quibodemo";

void startLink() { startCommunication(robotAddress, 4); }

void stopLink() { stopCommunication(); }

void fetchReadings() {
  getAllProximityFromAll(asInts(robProx));
  getAllGroundFromAll(asInts(robGround));
}

#endif

// Only the current robot is commanded; the others keep what they were last given.
// Both wheels in one store, so that no packet carries one new speed and one old.
void sendCommands() {
  setSpeeds(robotAddress[robotId], robLSpeed, robRSpeed);
  setRed(robotAddress[robotId], robRedLed);
  setBlue(robotAddress[robotId], robBlueLed);
  setGreen(robotAddress[robotId], robGreenLed);
}

}  // namespace
}  // namespace quibodemo

int main(int argc, char **argv) {
  using namespace quibodemo;
  if (const int status = readCommandLine(argc, argv, kProgramName, stdout, stderr); status >= 0)
    return status;
  // Without four addresses there is nothing to steer.
  if (!askForAddresses(stdin, stdout, robotAddress)) return 1;
  catchInterrupts();
  initTerminal();
  // A screen redrawn for a person needs no microseconds: the link thread
  // sleeps between its exchanges instead of keeping a processor busy.
  setPacingMode(QUIBO_PACING_LOW_CPU);
  startLink();
  // The pass that reads the quit key (or in which Ctrl-C came) still sends,
  // fetches and redraws.
  while (exitProg == 0 && interruptSignal() == 0) {
    handleKeyboardInput();
    suspendIfAsked();
    sendCommands();
    fetchReadings();
    printRobotInfo();
  }
  // No robot is left driving once the demo has gone.
  const unsigned unconfirmed = stopAllRobots();
  stopLink();
  closeTerminal();
  reportUnconfirmedStops(unconfirmed);
  interruptsDone();
  // The shell's way to say which signal ended a program: 130 for Ctrl-C.
  const int caught = interruptSignal();
  return caught == 0 ? 0 : 128 + caught;
}
