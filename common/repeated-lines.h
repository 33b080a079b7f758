// The rule for lines that a failure can repeat many times a second: a line of
// one kind at most once a second, told with the number held back since, and
// no more than five lines a second of all kinds together (a line that these
// five held back does not count as told: the next one of its kind is told
// once there is room). Lock-free and without allocation, from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace quibo {

inline constexpr uint64_t kRepeatUs = 1000 * 1000;  // a repeated line at most once a second
inline constexpr uint32_t kLinesPerSecond = 5;      // all lines together

// The lines of all kinds in the current second, which starts with the first
// line after the last one ended.
class LineBudget {
 public:
  // Whether one more line fits in the second of nowUs.
  bool take(uint64_t nowUs) {
    uint64_t start = startUs_.load();
    if (start == kNever || nowUs - start >= kRepeatUs) {
      // Of two threads that find the second over, one starts the next one;
      // the other counts in it.
      if (startUs_.compare_exchange_strong(start, nowUs)) used_.store(0);
    }
    // Lines of several threads at once each take a place of their own.
    return used_.fetch_add(1) < kLinesPerSecond;
  }

 private:
  static constexpr uint64_t kNever = UINT64_MAX;
  std::atomic<uint64_t> startUs_{kNever};
  std::atomic<uint32_t> used_{0};
};

// One kind of line.
class RepeatGate {
 public:
  // Whether this line of the kind is told now: the last one told was
  // kRepeatUs or more ago (or never), or news says that it tells something
  // new, and budget has room. If it is, heldBack is the number of the kind's
  // lines held back since the last one told.
  bool due(uint64_t nowUs, LineBudget &budget, uint64_t &heldBack, bool news = false) {
    uint64_t told = toldUs_.load();
    const bool quiet = news || told == kNever || nowUs - told >= kRepeatUs;
    // Of two threads with a line of the kind at once, one tells it.
    if (!quiet || !toldUs_.compare_exchange_strong(told, nowUs)) {
      heldBack_.fetch_add(1);  // from any thread: none is lost
      return false;
    }
    if (!budget.take(nowUs)) {
      // Not told after all: the kind's second starts with a line told. Put
      // back unless another thread has moved it on since.
      uint64_t mine = nowUs;
      toldUs_.compare_exchange_strong(mine, told);
      heldBack_.fetch_add(1);
      return false;
    }
    // Taken and cleared at once, while other threads may add to it.
    heldBack = heldBack_.exchange(0);
    return true;
  }

  // The lines held back since the last one told, and from now on none: for
  // telling them at the stop.
  uint64_t takeHeldBack() { return heldBack_.exchange(0); }

 private:
  static constexpr uint64_t kNever = UINT64_MAX;
  std::atomic<uint64_t> toldUs_{kNever};
  std::atomic<uint64_t> heldBack_{0};
};

}  // namespace quibo
