// The Windows console build's keyboard and console calls.
#include "windows-io.h"

#include <windows.h>

#include <cstdlib>

namespace quibodemo {

static_assert(vkSpace == VK_SPACE && vkLeft == VK_LEFT && vkUp == VK_UP);
static_assert(vkRight == VK_RIGHT && vkDown == VK_DOWN);
static_assert(vkAdd == VK_ADD && vkSubtract == VK_SUBTRACT);

short consoleKeyState(int virtualKey) { return GetKeyState(virtualKey); }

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
