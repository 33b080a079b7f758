// The Win32 console calls of the Windows console build, behind plain functions
// so that its sampling logic runs on Linux against a stand-in.
#pragma once

namespace quibodemo {

// Windows virtual-key codes of the keys the demo samples.
inline constexpr int vkSpace = 0x20;
inline constexpr int vkLeft = 0x25;
inline constexpr int vkUp = 0x26;
inline constexpr int vkRight = 0x27;
inline constexpr int vkDown = 0x28;
inline constexpr int vkDigit0 = 0x30;    // main-row digits 0..3 are 0x30..0x33
inline constexpr int vkLetterA = 0x41;   // letters A..Z are 0x41..0x5A
inline constexpr int vkAdd = 0x6B;       // numeric keypad +
inline constexpr int vkSubtract = 0x6D;  // numeric keypad -

constexpr int vkLetter(char upper) { return vkLetterA + (upper - 'A'); }

// Console control events, as SetConsoleCtrlHandler numbers them.
inline constexpr int consoleCtrlCEvent = 0;
inline constexpr int consoleBreakEvent = 1;
inline constexpr int consoleCloseEvent = 2;
inline constexpr int consoleLogoffEvent = 5;
inline constexpr int consoleShutdownEvent = 6;

// GetKeyState: negative while the key is down.
short consoleKeyState(int virtualKey);
// The system's clock in milliseconds (GetTickCount64), and a wait on it (Sleep).
unsigned long long consoleMilliseconds();
void consoleSleep(unsigned long long ms);
// Hands the console's control events to handler, on a thread of the system's
// (SetConsoleCtrlHandler), and the session's logoff and shutdown too, which a
// program that reads the keyboard state gets only as a window's end of session:
// a hidden window's thread hands them on as consoleLogoffEvent and
// consoleShutdownEvent. handler returns whether it has dealt with the event.
void consoleCatchControlEvents(bool (*handler)(int event));
// Cursor of the standard output's console to column x, row y (0-based):
// GetStdHandle, GetConsoleScreenBufferInfo, SetConsoleCursorPosition.
void consoleSetCursor(int x, int y);
// Runs a command of the command processor (system), such as "cls".
void consoleCommand(const char *command);

}  // namespace quibodemo
