// Counts the heap allocations (malloc, calloc, realloc, operator new) made on
// the library's communication thread, by the shared object that asked for
// them. Linked into a benchmark program, it stands in for the C library's
// allocator functions of the whole process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AllocationSite {
  std::string object;  // the executable (the library's own code) or a shared library
  uint64_t count;
};

// Counting starts and stops on demand; only the communication thread's
// allocations count (the thread named "quibolink").
void startCountingAllocations();
void stopCountingAllocations();
uint64_t countedAllocations();
// The counted allocations by the object that made the call.
std::vector<AllocationSite> allocationSites();
