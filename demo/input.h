// The keyboard layer: turns keys into the demo state.
#pragma once
#include <cstdint>

namespace quibodemo {

// Reads the keyboard once and applies at most one key; first in every pass.
void handleKeyboardInput();
// 1 when the help key is pressed, else 0; the help screen's exit test.
uint8_t HKeyPressed();

#if !defined(QUIBODEMO_WINDOWS_CONSOLE)
// The keys of the curses build's help screen: h closes it, and on a terminal
// too short for it the arrows, the page keys and space move it.
enum class HelpKey { none, close, lineUp, lineDown, pageUp, pageDown };
// Reads one key (at most 100 ms) as a help key; others are dropped.
HelpKey readHelpKey();
#endif

}  // namespace quibodemo
