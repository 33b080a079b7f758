// The Windows console build's keyboard, clock, console and session calls.
#include "windows-io.h"

#include <windows.h>

#include <cstdlib>

namespace quibodemo {

static_assert(vkSpace == VK_SPACE && vkLeft == VK_LEFT && vkUp == VK_UP);
static_assert(vkRight == VK_RIGHT && vkDown == VK_DOWN);
static_assert(vkAdd == VK_ADD && vkSubtract == VK_SUBTRACT);
static_assert(consoleCtrlCEvent == CTRL_C_EVENT && consoleBreakEvent == CTRL_BREAK_EVENT);
static_assert(consoleCloseEvent == CTRL_CLOSE_EVENT && consoleLogoffEvent == CTRL_LOGOFF_EVENT);
static_assert(consoleShutdownEvent == CTRL_SHUTDOWN_EVENT);

namespace {

// Set once, before either thread that calls it starts.
bool (*controlHandler)(int event) = nullptr;

BOOL WINAPI onControl(DWORD event) {
  return controlHandler(static_cast<int>(event)) ? TRUE : FALSE;
}

// Once user32 is loaded (GetKeyState) the console's handler no longer gets
// the logoff and shutdown events: a hidden top-level window gets them as the
// end of the session, and is kept waiting in it as the handler waits.
LRESULT CALLBACK sessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYENDSESSION) return TRUE;
  if (message == WM_ENDSESSION) {
    if (wParam) {
      controlHandler((lParam & ENDSESSION_LOGOFF) != 0 ? consoleLogoffEvent : consoleShutdownEvent);
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI watchSession(LPVOID) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = sessionWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"quibodemo session";
  if (RegisterClassW(&windowClass) == 0) return 1;
  if (CreateWindowExW(0, windowClass.lpszClassName, L"quibodemo", 0, 0, 0, 0, 0, nullptr, nullptr,
                      windowClass.hInstance, nullptr) == nullptr) {
    return 1;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

}  // namespace

short consoleKeyState(int virtualKey) { return GetKeyState(virtualKey); }

unsigned long long consoleMilliseconds() { return GetTickCount64(); }

void consoleSleep(unsigned long long ms) { Sleep(static_cast<DWORD>(ms)); }

void consoleCatchControlEvents(bool (*handler)(int event)) {
  controlHandler = handler;
  SetConsoleCtrlHandler(onControl, TRUE);
  // The window's thread lives as long as the process.
  const HANDLE thread = CreateThread(nullptr, 0, watchSession, nullptr, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

void consoleSetCursor(int x, int y) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out, &info);
  info.dwCursorPosition.X = static_cast<SHORT>(x);
  info.dwCursorPosition.Y = static_cast<SHORT>(y);
  SetConsoleCursorPosition(out, info.dwCursorPosition);
}

void consoleCommand(const char *command) {
  // The command's exit status is of no use: "mode" may not exist (wine).
  const int status = std::system(command);
  static_cast<void>(status);
}

}  // namespace quibodemo
