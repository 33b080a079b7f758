// The four address prompts at start, before the terminal is prepared.
#pragma once

#include <cstdio>

namespace quibodemo {

// Robot addresses go out on the radio as 16 bits.
inline constexpr int kHighestAddress = 65535;

// Writes the prompt for each of the four addresses to out and reads a whole
// number 0..kHighestAddress from in; an answer that is not one is refused
// with a short message, the rest of its line dropped, and the prompt asked
// again. Several numbers on one line answer as many prompts. At the end of
// the input it writes a message and returns false.
bool askForAddresses(std::FILE *in, std::FILE *out, int (&addresses)[4]);

}  // namespace quibodemo
