// The bridge's lines that other programs on the bus can cause: a malformed
// sample (Cyclone DDS's own warnings about what it received, or a Station
// that cannot be taken at its word), another station taking robots. By the
// rule of the library's lines (repeated-lines.h), a line that repeats is
// printed the first time, then at most once a second with the number of
// repeats, and never more than five lines a second in all; a line held back
// is printed at the stop. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "repeated-lines.h"

namespace bridge {

class LineLimiter {
 public:
  // write gets each line that is printed, without its newline.
  explicit LineLimiter(std::function<void(const std::string &)> write);

  // kind groups the lines that count as repeats of each other.
  void print(std::string_view kind, std::string_view line, uint64_t nowUs);
  // Prints the last line held back of each kind, with its count.
  void flush();

 private:
  struct Kind {
    quibo::RepeatGate gate;
    std::string last;  // the latest line held back
  };
  void emit(const std::string &line, uint64_t repeats);

  std::function<void(const std::string &)> write_;
  std::mutex mutex_;  // for the map and the held-back lines
  std::map<std::string, Kind, std::less<>> kinds_;
  quibo::LineBudget budget_;
};

// The process's lines, on standard error.
void busLine(std::string_view kind, std::string_view line);
// Cyclone DDS's warnings and errors go through busLine too, one kind for
// each place in Cyclone DDS that prints them.
void routeDdsLogToBusLines();
void flushBusLines();

}  // namespace bridge
