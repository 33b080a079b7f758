// A stand-in for the Windows console layer: logs each call, reports the keys
// of keysDown() as held (GetKeyState's high bit set), and keeps a clock of
// its own that only its sleep and the tests move on.
#pragma once
#include <functional>
#include <set>

namespace demotest {

std::set<int> &keysDown();
// Runs before every key-state read, so a test can press or release keys
// while the code under test loops.
std::function<void(int virtualKey)> &beforeKeyRead();
// The console's clock in milliseconds, and the time spent in its sleep.
unsigned long long &consoleClockMs();
unsigned long long &consoleSleptMs();
// The handler given to consoleCatchControlEvents, or nullptr.
bool (*&consoleEventHandler())(int event);

}  // namespace demotest
