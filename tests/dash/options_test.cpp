// quibodash's command line: what it takes and what it refuses.
#include "options.h"

#include <gtest/gtest.h>

namespace {

// Checks dash::parseCommandLine against a table of argument lists, then checks that repeated host
// names are collected. Each row gives the arguments without the program's name and either the
// options expected or a part of the error text; in a refused row host, port and commands are not
// compared.
struct OptionsCase {
  std::vector<const char *> args;
  bool taken;
  std::string host;
  int port;
  bool commands;
  const char *error;  // a part of the refusal
};

TEST(DashOptions, TakesTheListenAddressCommandsAndNamesAndRefusesTheRest) {
  // The rows mark the edges of --listen: port 0 is taken and 65536, one past the highest, is
  // refused; an IPv6 address needs its brackets, and a name such as localhost is no address.
  const OptionsCase cases[] = {
      {{}, true, "127.0.0.1", 8370, false, ""},
      {{"--allow-commands"}, true, "127.0.0.1", 8370, true, ""},
      {{"--listen", "0.0.0.0:9000"}, true, "0.0.0.0", 9000, false, ""},
      {{"--listen=127.0.0.1:0"}, true, "127.0.0.1", 0, false, ""},
      {{"--listen", "[::1]:8370"}, true, "::1", 8370, false, ""},
      {{"--listen", "localhost:8370"}, false, "", 0, false, "--listen"},
      {{"--listen", "127.0.0.1"}, false, "", 0, false, "--listen"},
      {{"--listen", "127.0.0.1:65536"}, false, "", 0, false, "--listen"},
      {{"--listen", "127.0.0.1:80x"}, false, "", 0, false, "--listen"},
      {{"--listen", "::1:8370"}, false, "", 0, false, "--listen"},
      {{"--listen"}, false, "", 0, false, "a value is missing"},
      {{"--host-name", "lab pc"}, false, "", 0, false, "--host-name"},
      {{"--web-root="}, false, "", 0, false, "--web-root"},
      {{"--commands"}, false, "", 0, false, "unknown argument '--commands'"},
  };
  for (const OptionsCase &c : cases) {
    // The program's name goes first, as main would receive it, and each row starts with fresh
    // options so that nothing carries over.
    std::vector<const char *> argv{"quibodash"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    dash::Options options;
    std::string error;
    const bool taken =
        dash::parseCommandLine(static_cast<int>(argv.size()), argv.data(), options, error);
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(taken, c.taken) << what << ": " << error;
    if (c.taken) {
      EXPECT_EQ(options.host, c.host) << what;
      EXPECT_EQ(options.port, c.port) << what;
      EXPECT_EQ(options.allowCommands, c.commands) << what;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << what << ": " << error;
    }
  }
}

TEST(DashOptions, HostNamesAddUp) {
  // The two ways of giving a value are mixed on purpose. The count of 4 passed below is the
  // program's name, two arguments for the first host name and one for the second.
  const char *argv[] = {"quibodash", "--host-name", "lab-pc", "--host-name=lab-pc.example.org"};
  dash::Options options;
  std::string error;
  ASSERT_TRUE(dash::parseCommandLine(4, argv, options, error)) << error;
  EXPECT_EQ(options.hostNames, (std::vector<std::string>{"lab-pc", "lab-pc.example.org"}));
}

}  // namespace
