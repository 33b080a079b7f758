// The demo's command line: it takes no arguments but --help, which prints how
// to use it instead of starting the prompts.
#pragma once
#include <cstdio>

namespace quibodemo {

// Reads argv before anything else: -1 when the demo goes on to its prompts;
// else the exit status once the usage is written to out (0, for --help or
// -h) or an argument refused on err (2).
int readCommandLine(int argc, const char *const *argv, const char *program, std::FILE *out,
                    std::FILE *err);

}  // namespace quibodemo
