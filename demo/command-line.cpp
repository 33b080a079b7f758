// The usage that --help prints, and the refusal of any other argument: the
// demo has no options, and an argument it ignored would leave the user
// guessing at what it did with it.
#include "command-line.h"

#include <cstring>

#include "address-prompt.h"

namespace quibodemo {
namespace {

// The text depends on the platform twice, for the speed keys and for how to reach simulated
// robots; the rest is shared, so a change there shows in both builds.
void writeUsage(std::FILE *out, const char *program) {
#if defined(QUIBODEMO_WINDOWS_CONSOLE)
  const char *speedKeys = "the keypad's + and -";
#else
  const char *speedKeys = "+ and -";
#endif
  // The arguments must stay in the order of the placeholders: program, highest address, speed
  // keys. The range comes from the constant that the prompts check against, so the two cannot
  // drift apart.
  std::fprintf(out,
               "Usage: %s [--help]\n\n"
               "Asks for the addresses of four robots (0 to %d, Enter after each), then\n"
               "shows the proximity and ground readings of all four and lets you drive one\n"
               "at a time: %s set the speed, the arrow keys drive, 0 to 3 choose the\n"
               "robot, h shows all keys, q quits.\n\n",
               program, kHighestAddress, speedKeys);
#if defined(QUIBODEMO_WINDOWS_CONSOLE)
  std::fprintf(out, "On simulated robots: the simulator's build of quibolink.dll beside it.\n");
#else
  std::fprintf(out,
               "On simulated robots: quibolink-sim %s, or from a build folder with\n"
               "<build>/sim-lib first on LD_LIBRARY_PATH.\n",
               program);
#endif
  std::fprintf(out,
               "The simulator's default arena answers to every address but 0.\n\n"
               "  -h, --help  print this and exit\n");
}

}  // namespace

int readCommandLine(int argc, const char *const *argv, const char *program, std::FILE *out,
                    std::FILE *err) {
  // Each path through the body returns, so the first argument alone decides: "--help x" gives 0,
  // "x --help" gives 2.
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      writeUsage(out, program);
      std::fflush(out);
      return 0;
    }
    // Only the wording differs here: "-5" is called an unknown option, "5" an unwanted argument,
    // and both end in 2.
    if (arg[0] == '-') {
      std::fprintf(err, "%s: unknown option '%s'\n", program, arg);
    } else {
      std::fprintf(err, "%s: takes no arguments ('%s'): it asks for the addresses\n", program, arg);
    }
    std::fprintf(err, "Try '%s --help'.\n", program);
    return 2;
  }
  // Reached only when argc is 1 or less; -1 cannot be confused with the statuses 0 and 2.
  return -1;
}

}  // namespace quibodemo
