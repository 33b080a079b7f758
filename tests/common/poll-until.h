// Waiting in tests for something to happen, with a generous bound: the one
// helper every test uses.
#pragma once

#include <chrono>
#include <thread>

namespace quibo::test {

// Polls done() until it holds or the bound passes; tells which. `every` is
// the pause between polls (zero: spin, for a moment that must not be missed).
template <class Done>
bool pollUntil(Done &&done, std::chrono::milliseconds bound = std::chrono::seconds(10),
               std::chrono::microseconds every = std::chrono::milliseconds(1)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    if (every.count() > 0) std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace quibo::test
