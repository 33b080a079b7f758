// The simulator's own problem lines ("quibo-sim: ..."). Alone they go to
// standard error; in the simulator variant of the library they join the
// library's lines, with the same limit on repeats, silence and handler.
#pragma once

#include <string>

namespace sim {

// Takes a problem's text without the "quibo-sim: " in front; called on the
// thread that met the problem.
using ProblemSink = void (*)(const char *text);

// nullptr: standard error again. Any thread.
void setProblemSink(ProblemSink sink);
void tellProblem(const std::string &text);

}  // namespace sim
