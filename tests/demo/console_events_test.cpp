// The Windows console build's control events, on the system's thread as
// Windows hands them over: each case in a process of its own, as the notes
// they leave last for the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "interrupt.h"
#include "windows-io.h"
#include "windows-stand-in.h"

namespace demotest {
namespace {

using namespace quibodemo;

class ConsoleEvents : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ConsoleEvents, CtrlBreakEndsTheDemoAsCtrlCDoesAndCtrlCIsLeftToTheRuntime) {
  const struct {
    int event;
    bool handled;
    int noted;
  } cases[] = {{consoleCtrlCEvent, false, 0}, {consoleBreakEvent, true, kBreakSignal}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.event);
    EXPECT_EXIT(
        {
          catchInterrupts();
          const bool handled = consoleEventHandler()(c.event);
          std::exit(handled == c.handled && interruptSignal() == c.noted ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(ConsoleEvents, CloseLogoffAndShutdownWaitUntilTheDemoHasEnded) {
  for (int event : {consoleCloseEvent, consoleLogoffEvent, consoleShutdownEvent}) {
    SCOPED_TRACE(event);
    EXPECT_EXIT(
        {
          catchInterrupts();
          // The system's thread; once the handler returns the system ends the process.
          std::atomic<bool> returned{false};
          std::thread system([&] { returned = consoleEventHandler()(event); });
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
          while (interruptSignal() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
          }
          // The demo stops the robots meanwhile: the handler has not let go yet.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          const bool heldWhileStopping = !returned && interruptSignal() == kHangUpSignal;
          interruptsDone();
          system.join();
          std::exit(heldWhileStopping && returned ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace demotest
