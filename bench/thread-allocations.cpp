// The allocator functions of the process, each passing on to glibc's own and
// counting calls made on the communication thread while counting is on. The
// return address of each call tells who asked; it is resolved to an object
// only afterwards, since nothing in here may allocate.
#include "thread-allocations.h"

#include <dlfcn.h>
#include <sys/prctl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> counted{0};

// Distinct callers, claimed slot by slot.
constexpr int kSites = 256;
std::atomic<void *> siteAddress[kSites];
std::atomic<uint64_t> siteCount[kSites];

bool onCommunicationThread() {
  char name[16] = {};
  prctl(PR_GET_NAME, name, 0, 0, 0);
  return std::strcmp(name, "quibolink") == 0;
}

void note(void *caller) {
  if (!counting.load(std::memory_order_relaxed) || !onCommunicationThread()) return;
  counted.fetch_add(1);
  for (int i = 0; i < kSites; ++i) {
    void *expected = nullptr;
    if (siteAddress[i].load() == caller ||
        siteAddress[i].compare_exchange_strong(expected, caller) || expected == caller) {
      siteCount[i].fetch_add(1);
      return;
    }
  }
}

}  // namespace

extern "C" {

void *malloc(size_t n) {
  note(__builtin_return_address(0));
  return __libc_malloc(n);
}

void *calloc(size_t n, size_t size) {
  note(__builtin_return_address(0));
  return __libc_calloc(n, size);
}

void *realloc(void *p, size_t n) {
  note(__builtin_return_address(0));
  return __libc_realloc(p, n);
}

void free(void *p) { __libc_free(p); }

}  // extern "C"

void *operator new(size_t n) {
  note(__builtin_return_address(0));
  if (void *p = __libc_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void *operator new[](size_t n) { return operator new(n); }
void operator delete(void *p) noexcept { __libc_free(p); }
void operator delete[](void *p) noexcept { __libc_free(p); }
void operator delete(void *p, size_t) noexcept { __libc_free(p); }
void operator delete[](void *p, size_t) noexcept { __libc_free(p); }

void startCountingAllocations() {
  counted.store(0);
  for (auto &c : siteCount) c.store(0);
  counting.store(true);
}

void stopCountingAllocations() { counting.store(false); }

uint64_t countedAllocations() { return counted.load(); }

std::vector<AllocationSite> allocationSites() {
  std::vector<AllocationSite> sites;
  for (int i = 0; i < kSites; ++i) {
    void *address = siteAddress[i].load();
    const uint64_t n = siteCount[i].load();
    if (!address || n == 0) continue;
    Dl_info info{};
    const std::string object =
        dladdr(address, &info) && info.dli_fname ? info.dli_fname : "(unknown)";
    bool merged = false;
    for (AllocationSite &s : sites) {
      if (s.object == object) {
        s.count += n;
        merged = true;
      }
    }
    if (!merged) sites.push_back({object, n});
  }
  return sites;
}
