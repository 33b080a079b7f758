// quibobag info: what a recording holds (topics, types, message counts,
// time span), from its summary or, for a file cut short, from its chunks.
#pragma once

#include "options.h"

namespace bag {

// Prints the recording's description on standard output; an exit status.
int info(const Options &options);

}  // namespace bag
