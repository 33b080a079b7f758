// A stand-in for the Windows console layer: logs each call, and reports the
// keys of keysDown() as held (GetKeyState's high bit set).
#pragma once
#include <functional>
#include <set>

namespace demotest {

std::set<int> &keysDown();
// Runs before every key-state read, so a test can press or release keys
// while the code under test loops.
std::function<void(int virtualKey)> &beforeKeyRead();

}  // namespace demotest
