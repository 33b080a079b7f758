// The program's operator new and delete, over malloc and free, with a count.
#include "allocation-counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Only ever grows, since frees do not lower it: the difference between two readings is the number
// of allocations between them.
std::atomic<uint64_t> allocations{0};

void *counted(std::size_t size) {
  // Counted before malloc, so a failed attempt counts too.
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would throw here as if memory had run out.
  if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

uint64_t allocationsSoFar() { return allocations.load(std::memory_order_relaxed); }

void *operator new(std::size_t size) { return counted(size); }
void *operator new[](std::size_t size) { return counted(size); }
// Must stay free, to match the malloc in counted.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
