// Ctrl-C and SIGTERM end the demo as q does: the handler only notes the
// signal, and the loops that wait on the user read it.
#pragma once

namespace quibodemo {

// Catches SIGINT and SIGTERM from now on; a second one ends the program at once.
void catchInterrupts();
// The signal that asked the demo to end, or 0.
int interruptSignal();

}  // namespace quibodemo
