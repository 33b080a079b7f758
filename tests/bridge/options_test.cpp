// quibobridge's command line and config file: what is accepted, what is
// refused and with which message.
#include "options.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "../sim/temp-dir.h"

using bridge::Options;

namespace {

// What one parse left behind: the verdict, the message and the options. Both helpers below fill it
// through references to options and error, so the tests can compare all three after the call.
struct Parsed {
  bool ok = false;
  std::string error;
  Options options;
};

// Takes args by value because it puts a program name in front, as argv[0] of a real command line.
// The pointers are collected only after that insert, which may move the strings, and they stay
// valid until the function returns.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "quibobridge");
  std::vector<const char *> argv;
  for (const std::string &a : args) argv.push_back(a.c_str());
  Parsed p;
  p.ok = bridge::parseCommandLine(static_cast<int>(argv.size()), argv.data(), p.options, p.error);
  return p;
}

// Both ends are included: range(1, 100) has 100 - 1 + 1 = 100 elements. last must not be below
// first - 1, or the negative count turns into a huge size_t.
std::vector<int> range(int first, int last) {
  std::vector<int> v(static_cast<size_t>(last - first + 1));
  std::iota(v.begin(), v.end(), first);
  return v;
}

// The last two members have defaults, so a case names them only when it expects something else.
// Initialisation goes by position: a case that expects its own priority has to spell out the
// timeout before it.
struct AcceptedCase {
  std::vector<std::string> args;
  std::string station;
  std::string baseStation;
  std::vector<int> robots;
  int pacing;
  int commandTimeoutMs = bridge::kDefaultCommandTimeoutMs;
  // 10 is expected where neither spin pacing nor a priority is asked for; a spin case without
  // --priority has to say 0.
  int priority = 10;  // what the link's thread asks for
};

TEST(BridgeCommandLine, AcceptsTheStationItsBaseStationAndRobots) {
  // The cases mix "--name value" with "--name=value" and vary the order of options. "0x10, 7
  // ,20-23" shows that hexadecimal and blanks around items are accepted and that the order given
  // is kept, unsorted: 16, 7, 20 to 23. "1-60,61 - 100" allows blanks around the dash too and
  // gives exactly 100 robots, the most accepted; 65535 is the highest address.
  const AcceptedCase cases[] = {
      {{"--station", "lab-a", "--base-station", "1-4.2", "--robots", "11,22,33"},
       "lab-a",
       "1-4.2",
       {11, 22, 33},
       QUIBO_PACING_LOW_CPU},
      {{"--station=lab_b.2", "--robots=0x10, 7 ,20-23", "--pacing", "spin"},
       "lab_b.2",
       "",
       {16, 7, 20, 21, 22, 23},
       QUIBO_PACING_SPIN,
       bridge::kDefaultCommandTimeoutMs,
       0},
      {{"--robots", "65535", "--station", "x", "--base-station=QUIBOSIM2", "--pacing=low-cpu",
        "--priority=0"},
       "x",
       "QUIBOSIM2",
       {65535},
       QUIBO_PACING_LOW_CPU,
       bridge::kDefaultCommandTimeoutMs,
       0},
      {{"--station", "s", "--robots", "1-60,61 - 100", "--priority", "99"},
       "s",
       "",
       range(1, 100),
       QUIBO_PACING_LOW_CPU,
       bridge::kDefaultCommandTimeoutMs,
       99},
      {{"--station", "s", "--robots", "1", "--pacing", "spin", "--priority", "20"},
       "s",
       "",
       {1},
       QUIBO_PACING_SPIN,
       bridge::kDefaultCommandTimeoutMs,
       20},
      {{"--station", "t", "--robots", "5", "--command-timeout", "250"},
       "t",
       "",
       {5},
       QUIBO_PACING_LOW_CPU,
       250},
      {{"--station", "t", "--robots", "5", "--command-timeout=0"},
       "t",
       "",
       {5},
       QUIBO_PACING_LOW_CPU,
       0},
  };
  for (const AcceptedCase &c : cases) {
    const Parsed p = parse(c.args);
    // ASSERT ends the whole test at the first refused case, since the options of a failed parse
    // say nothing. args[1] serves as the label, so each case needs at least two arguments.
    ASSERT_TRUE(p.ok) << c.args[1] << ": " << p.error;
    EXPECT_EQ(p.options.station, c.station);
    EXPECT_EQ(p.options.baseStation, c.baseStation);
    EXPECT_EQ(p.options.robots, c.robots) << c.args[1];
    EXPECT_EQ(p.options.pacing, c.pacing);
    EXPECT_EQ(p.options.commandTimeoutMs, c.commandTimeoutMs) << c.args[1];
    // Asked through the function and not read from a field, because the result depends on the
    // pacing when no priority was given: 10 for low-cpu, 0 for spin. An explicit value wins in
    // both modes, as 0 with low-cpu and 20 with spin show.
    EXPECT_EQ(bridge::linkPriorityOf(p.options), c.priority) << c.args[1];
    EXPECT_FALSE(p.options.help);
  }
}

TEST(BridgeCommandLine, HelpNeedsNothingElse) {
  for (const char *flag : {"--help", "-h"}) {
    // "bad name" would be refused for its blank and no robots are given, yet the parse succeeds.
    // The flag comes last, so an error met before it must not end the parse early.
    const Parsed p = parse({"--station", "bad name", flag});
    EXPECT_TRUE(p.ok) << flag;
    EXPECT_TRUE(p.options.help) << flag;
  }
}

// Used for the command line and for config text; in the latter case args holds one string, the
// whole text.
struct RefusedCase {
  std::vector<std::string> args;
  std::string error;
};

TEST(BridgeCommandLine, RefusesWhatItCannotServeAndSaysWhy) {
  // The two halves enclose the offending item alone, not the whole list: "12x" gives '12x', while
  // "1,,2" gives '' for its empty middle item.
  const std::string badList = "--robots: bad robot address or range '";
  const std::string ranges = "' (addresses 1..65535, ranges as 11-20)";
  // Many cases sit one step past a limit: 65536, 101 robots, 64 characters, priority 100, 3600001
  // ms. "1-10,10" finds a duplicate between a range and a single address. "-3" and "-1" are taken
  // as values, not as options. An empty "--priority=" gets the range message, whereas a trailing
  // "--robots" with nothing after it needs a value.
  const RefusedCase cases[] = {
      {{"--robots", "1"}, "no station name given (--station NAME)"},
      {{"--station", "a"}, "no robots given (--robots LIST)"},
      {{"--station", "a", "--robots", ""}, badList + ranges},
      {{"--station", "a", "--robots", "0"}, badList + "0" + ranges},
      {{"--station", "a", "--robots", "65536"}, badList + "65536" + ranges},
      {{"--station", "a", "--robots", "-3"}, badList + "-3" + ranges},
      {{"--station", "a", "--robots", "12x"}, badList + "12x" + ranges},
      {{"--station", "a", "--robots", "9-3"}, badList + "9-3" + ranges},
      {{"--station", "a", "--robots", "1,,2"}, badList + ranges},
      {{"--station", "a", "--robots", "1-101"}, "--robots: at most 100 robots per base station"},
      {{"--station", "a", "--robots", "1-65535"}, "--robots: at most 100 robots per base station"},
      {{"--station", "a", "--robots", "5,6,5"}, "robot 5 is listed twice"},
      {{"--station", "a", "--robots", "1-10,10"}, "robot 10 is listed twice"},
      {{"--station", "a b", "--robots", "1"},
       "--station: a station name is 1 to 63 letters, digits, '.', '_' or '-'"},
      {{"--station", std::string(64, 's'), "--robots", "1"},
       "--station: a station name is 1 to 63 letters, digits, '.', '_' or '-'"},
      {{"--station", "a;rm", "--robots", "1"},
       "--station: a station name is 1 to 63 letters, digits, '.', '_' or '-'"},
      {{"--station", "a", "--robots", "1", "--base-station", "1 4"},
       "--base-station: a base station is a path or serial number of 1 to 63 visible characters"},
      {{"--station", "a", "--robots", "1", "--base-station", std::string(64, 'b')},
       "--base-station: a base station is a path or serial number of 1 to 63 visible characters"},
      {{"--station", "a", "--robots", "1", "--pacing", "fast"}, "--pacing: low-cpu or spin"},
      {{"--station", "a", "--robots", "1", "--priority", "100"},
       "--priority: a real-time priority 0..99 (0: none)"},
      {{"--station", "a", "--robots", "1", "--priority", "-1"},
       "--priority: a real-time priority 0..99 (0: none)"},
      {{"--station", "a", "--robots", "1", "--priority", "10x"},
       "--priority: a real-time priority 0..99 (0: none)"},
      {{"--station", "a", "--robots", "1", "--priority="},
       "--priority: a real-time priority 0..99 (0: none)"},
      {{"--station", "a", "--robots", "1", "--command-timeout", "-5"},
       "--command-timeout: milliseconds, 0 (no deadline) to 3600000"},
      {{"--station", "a", "--robots", "1", "--command-timeout", "3600001"},
       "--command-timeout: milliseconds, 0 (no deadline) to 3600000"},
      {{"--station", "a", "--robots", "1", "--command-timeout", "1s"},
       "--command-timeout: milliseconds, 0 (no deadline) to 3600000"},
      {{"--station", "a", "--station", "b", "--robots", "1"}, "--station: given twice"},
      {{"--station", "a", "--robots", "1", "--robots", "2"}, "--robots: given twice"},
      {{"--station", "a", "--robots", "1", "--speed", "3"}, "unknown option '--speed'"},
      {{"--station", "a", "--robots", "1", "--verbose"}, "unknown option '--verbose'"},
      {{"--station", "a", "--robots", "1", "extra"}, "unexpected argument 'extra'"},
      {{"--station", "a", "--robots"}, "--robots: needs a value"},
      {{"--config", "/nonexistent/quibo.conf"},
       "cannot read config file '/nonexistent/quibo.conf': No such file or directory"},
      {{"--config", "/tmp"}, "config file '/tmp' is not a regular file"},
  };
  for (const RefusedCase &c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok) << c.error;
    // The full text is compared, so rewording a message means changing its case here. Failures do
    // not stop the loop.
    EXPECT_EQ(p.error, c.error);
  }
}

// Parses text directly, without a file; "lab.conf" is just the name that the messages start with.
Parsed parseConfig(const std::string &text) {
  Parsed p;
  p.ok = bridge::parseConfigText(text, "lab.conf", p.options, p.error);
  return p;
}

TEST(BridgeConfigFile, NamesValuesCommentsAndRobotLinesThatAddUp) {
  // Covers a comment after a value, an empty line, indentation, no blanks around '=', a CRLF
  // ending and a last line without a newline.
  const Parsed p = parseConfig(
      "# lab A\n"
      "station = lab-a   # the room by the stairs\n"
      "\n"
      "  base-station=1-4.2\r\n"
      "robots = 11, 22\n"
      "robots = 30-32\n"
      "command-timeout = 500\n"
      "pacing = spin\n"
      "priority = 15");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.station, "lab-a");
  EXPECT_EQ(p.options.baseStation, "1-4.2");
  // Repeated robots lines append in file order, unlike a second --robots on the command line,
  // which is refused.
  EXPECT_EQ(p.options.robots, (std::vector<int>{11, 22, 30, 31, 32}));
  EXPECT_EQ(p.options.pacing, QUIBO_PACING_SPIN);
  EXPECT_EQ(p.options.commandTimeoutMs, 500);
  EXPECT_EQ(bridge::linkPriorityOf(p.options), 15);
}

TEST(BridgeConfigFile, RefusesBadLinesWithTheirNumber) {
  const RefusedCase cases[] = {
      {{"station lab-a"}, "lab.conf:1: expected 'name = value'"},
      {{"# ok\nspeed = 3"}, "lab.conf:2: unknown setting 'speed'"},
      {{"config = other.conf"}, "lab.conf:1: unknown setting 'config'"},
      {{"station = a\nstation = b"}, "lab.conf:2: station: given twice"},
      {{"robots = 1-60\nrobots = 61-101"},
       "lab.conf:2: robots: at most 100 robots per base station"},
      {{"station = a\x01"}, "lab.conf:1: unexpected control character"},
      {{std::string("station = a\0b", 13)}, "lab.conf:1: unexpected control character"},
      {{"\n\nrobots = " + std::string(1020, '1')}, "lab.conf:3: line longer than 1024 characters"},
      {{"pacing = "}, "lab.conf:1: pacing: low-cpu or spin"},
  };
  for (const RefusedCase &c : cases) {
    const Parsed p = parseConfig(c.args[0]);
    EXPECT_FALSE(p.ok) << c.error;
    EXPECT_EQ(p.error, c.error);
  }
}

TEST(BridgeConfigFile, IsReadFirstAndTheCommandLineWins) {
  simtest::TempDir dir;
  const std::string path =
      dir.write("lab.conf", "station = lab-a\nbase-station = 1-4.2\nrobots = 1-3\n");
  const Parsed fromFile = parse({"--config", path});
  ASSERT_TRUE(fromFile.ok) << fromFile.error;
  EXPECT_EQ(fromFile.options.station, "lab-a");
  EXPECT_EQ(fromFile.options.baseStation, "1-4.2");
  EXPECT_EQ(fromFile.options.robots, (std::vector<int>{1, 2, 3}));

  // Options stand on both sides of --config, so their position does not decide who wins. --robots
  // replaces the file's list, giving 7 alone and not 1, 2, 3, 7, while the base station, not named
  // here, still comes from the file.
  const Parsed overridden = parse({"--robots", "7", "--config", path, "--station", "lab-b"});
  ASSERT_TRUE(overridden.ok) << overridden.error;
  EXPECT_EQ(overridden.options.station, "lab-b");
  EXPECT_EQ(overridden.options.baseStation, "1-4.2");
  EXPECT_EQ(overridden.options.robots, (std::vector<int>{7}));

  const std::string bad = dir.write("bad.conf", "station = lab-a\nrobots = 1,x\n");
  const Parsed refused = parse({"--config", bad});
  EXPECT_FALSE(refused.ok);
  // An error in the file reaches the caller with the path as given and the line number in front.
  EXPECT_EQ(refused.error, bad +
                               ":2: robots: bad robot address or range 'x' (addresses "
                               "1..65535, ranges as 11-20)");

  EXPECT_EQ(parse({"--config", path, "--config", path}).error, "--config: given twice");
}

TEST(BridgeConfigFile, RefusesAFileLargerThan64KiB) {
  simtest::TempDir dir;
  // 65535 '#' and a newline fill exactly 64 KiB; the station line takes the file over it. The
  // first line is also far beyond 1024 characters, so the test fixes that the size is reported
  // first.
  const std::string path =
      dir.write("big.conf", std::string(64 * 1024 - 1, '#') + "\n" + "station = a\n");
  const Parsed p = parse({"--config", path});
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.error, "config file '" + path + "' is larger than 64 KiB");
  // Many lines alone are no reason to refuse: 1000 empty ones and two settings make 1022 bytes.
  const std::string fits =
      dir.write("fits.conf", std::string(1000, '\n') + "station = a\nrobots = 4");
  EXPECT_TRUE(parse({"--config", fits}).ok);
}

}  // namespace
