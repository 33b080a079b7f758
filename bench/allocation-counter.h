// Counts the heap allocations made through operator new anywhere in the
// program it is linked into, so that a benchmark can report them.
#pragma once

#include <cstdint>

uint64_t allocationsSoFar();
