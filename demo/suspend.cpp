// The suspend of the curses build, between the main loop's (or the help
// screen's) key read and the commands of that pass.
#include "suspend.h"

#include "demo-state.h"
#include "interrupt.h"
#include "stopping.h"
#include "terminal.h"

namespace quibodemo {

#if defined(QUIBODEMO_WINDOWS_CONSOLE)

bool suspendIfAsked() { return false; }

#else

bool suspendIfAsked() {
  if (!suspendAsked()) return false;
  const unsigned unconfirmed = stopAllRobots();
  robLSpeed = robRSpeed = 0;
  releaseTerminal();
  reportUnconfirmedStops(unconfirmed);
  suspendNow();
  retakeTerminal();
  return true;
}

#endif

}  // namespace quibodemo
