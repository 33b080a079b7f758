// The signals that end or suspend the demo, and on Windows the console's
// events: the handlers only note them, and the loops that wait on the user
// read the notes.
#pragma once

namespace quibodemo {

// What the Windows console's Ctrl-Break and its close, logoff and shutdown
// events are noted as: the signals they stand for elsewhere.
inline constexpr int kBreakSignal = 21;  // SIGBREAK of the Windows C runtime
inline constexpr int kHangUpSignal = 1;  // SIGHUP: the terminal has gone

// From now on catches what ends the demo as q does: SIGINT, SIGTERM, and in
// the curses build SIGHUP and SIGQUIT, in the Windows console build the
// console's Ctrl-Break, close, logoff and shutdown; and in the curses build
// SIGTSTP, which asks for a suspend. Only the first signal that ends the demo
// is kept: repeats (a closing terminal sends SIGHUP twice) are ignored until
// interruptsDone, so that nothing cuts the robots' stop short.
void catchInterrupts();
// The signal that asked the demo to end, or 0.
int interruptSignal();
// The terminal has gone without a hang-up signal: noted as one.
void noteTerminalGone();
// Whether Ctrl-Z (SIGTSTP) has asked for a suspend that has not been made.
bool suspendAsked();
// Suspends the process as SIGTSTP's default action does and returns once it
// is continued (fg); the request is then cleared. Curses build only.
void suspendNow();
// The demo has ended (robots stopped, link down, terminal restored): the
// signals have their default actions again, and a console close, logoff or
// shutdown that waits for this lets the system end the process.
void interruptsDone();

}  // namespace quibodemo
