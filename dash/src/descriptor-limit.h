// The process's limit of open descriptors, raised at the start to what the
// server needs: a system's default (often 1024) may be below it, and a
// server at its limit cannot accept, close or log its way out.
#pragma once

#include <cstddef>
#include <string>

namespace dash {

// Raises the soft limit to `needed` when it is lower, as far as the hard
// limit allows. Returns the limit now in force; note says what was done
// when it was raised or is still short, "" otherwise.
size_t raiseDescriptorLimit(size_t needed, std::string &note);

}  // namespace dash
