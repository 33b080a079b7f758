// The keyboard layer: turns keys into the demo state.
#pragma once
#include <cstdint>

namespace quibodemo {

// Reads the keyboard once and applies at most one key; first in every pass.
void handleKeyboardInput();
// 1 when the help key is pressed, else 0; the help screen's exit test.
uint8_t HKeyPressed();

}  // namespace quibodemo
