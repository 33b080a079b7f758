// Where the simulator's problem lines go.
#include "problem-lines.h"

#include <atomic>
#include <cstdio>

namespace sim {

namespace {

// Passes a problem's text to the installed sink, or to standard error with a prefix while the sink
// is null.
std::atomic<ProblemSink> problemSink{nullptr};
static_assert(std::atomic<ProblemSink>::is_always_lock_free);

}  // namespace

void setProblemSink(ProblemSink sink) { problemSink.store(sink); }

void tellProblem(const std::string &text) {
  // One load, so the pointer tested is the pointer called.
  if (const ProblemSink sink = problemSink.load()) {
    sink(text.c_str());
  } else {
    std::fprintf(stderr, "quibo-sim: %s\n", text.c_str());
  }
}

}  // namespace sim
