// Parsing of quibobridge's command line and config file. Everything is
// bounded (file size, line length, name lengths, robot count) and every
// failure names the offending option or line.
#include "options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>

namespace bridge {

namespace {

// Builds one Options from two sources. parseCommandLine() first collects its options as text, then
// applies the config file and after it the collected options, so the command line wins wherever
// --config stands; checkComplete() runs last, on the merged result. Both sources go through
// apply(), with a separate seen set for each, so a name in both is an override and not a repeat. A
// failure travels up as false with an error text, to which the callers add the file and line or
// the dashes.
constexpr std::string_view kSettings[] = {"station", "base-station",    "robots",
                                          "pacing",  "command-timeout", "priority"};

bool known(std::string_view name) {
  return std::find(std::begin(kSettings), std::end(kSettings), name) != std::end(kSettings);
}

std::string_view trim(std::string_view s) {
  // Counting \r as blank lets files with CRLF line ends parse like others.
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// The whole of text as a number in lo..hi; number is left as it was otherwise.
bool parseNumber(std::string_view text, int lo, int hi, int &number, int base = 10) {
  int parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
  // from_chars stops at the first character that does not fit: "12x" gives 12 with end short of
  // the text, and is refused here. It skips no blanks and takes no plus sign, so callers trim
  // first.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || parsed < lo ||
      parsed > hi) {
    return false;
  }
  number = parsed;
  return true;
}

bool parseAddress(std::string_view text, int &address) {
  int base = 10;
  // "0x1F" is read as 31. A bare "0x" is too short for this branch, stays decimal and fails at the
  // x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  return parseNumber(text, 1, kMaxAddress, address, base);
}

// Sets one named value; seen holds the names set so far from the same
// source. A failure is told as "name: what is wrong".
bool apply(std::string_view name, std::string_view value, bool robotsAdd,
           std::set<std::string, std::less<>> &seen, Options &options, std::string &error) {
  const auto fail = [&](const std::string &problem) {
    error = std::string(name) + ": " + problem;
    return false;
  };
  // Repeated robots lines in a file add up; on the command line a second --robots is an error like
  // any other repeat.
  if (seen.contains(name) && !(name == "robots" && robotsAdd)) return fail("given twice");
  seen.emplace(name);
  if (name == "station") {
    if (value.empty() || value.size() > kMaxNameBytes ||
        !std::all_of(value.begin(), value.end(), isStationNameChar)) {
      return fail("a station name is 1 to 63 letters, digits, '.', '_' or '-'");
    }
    options.station = value;
  } else if (name == "base-station") {
    if (value.empty() || value.size() > kMaxNameBytes ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 127; })) {
      return fail("a base station is a path or serial number of 1 to 63 visible characters");
    }
    options.baseStation = value;
  } else if (name == "robots") {
    // A file with "robots = 11,12" and "robots = 13" gives 11, 12, 13; --robots 20 then replaces
    // them all, leaving just 20.
    if (!robotsAdd) options.robots.clear();
    std::string problem;
    if (!parseRobotList(value, options.robots, problem)) return fail(problem);
  } else if (name == "command-timeout") {
    if (!parseNumber(value, 0, kMaxCommandTimeoutMs, options.commandTimeoutMs)) {
      return fail("milliseconds, 0 (no deadline) to 3600000");
    }
  } else if (name == "pacing") {
    if (value == "low-cpu") {
      options.pacing = QUIBO_PACING_LOW_CPU;
    } else if (value == "spin") {
      options.pacing = QUIBO_PACING_SPIN;
    } else {
      return fail("low-cpu or spin");
    }
  } else if (name == "priority") {
    if (!parseNumber(value, 0, kMaxLinkPriority, options.priority)) {
      return fail("a real-time priority 0..99 (0: none)");
    }
  }
  // Reached with a value set, because both callers have refused names outside kSettings; a setting
  // added there needs a branch above too.
  return true;
}

bool readConfigFile(const std::string &path, std::string &text, std::string &error) {
  // Non-blocking, so that a FIFO given by mistake cannot hold the start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot read config file '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Asks the open descriptor and not the path, so the file checked is the file read even if the
  // path is replaced meanwhile.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) {
    error = "config file '" + path + "' is not a regular file";
  } else if (static_cast<size_t>(st.st_size) > kMaxConfigBytes) {
    error = "config file '" + path + "' is larger than 64 KiB";
    ok = false;
  }
  // Read one byte more than allowed, in case the file grew since fstat.
  text.assign(kMaxConfigBytes + 1, '\0');
  // read() may return less than asked for, hence the loop. After an earlier failure ok is false,
  // the loop is skipped and the descriptor is still closed.
  size_t got = 0;
  while (ok && got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read config file '" + path + "': " + std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (ok && got > kMaxConfigBytes) {
    error = "config file '" + path + "' is larger than 64 KiB";
    ok = false;
  }
  // Cuts off the unused zero bytes, which parseConfigText() would otherwise refuse as control
  // characters.
  text.resize(got);
  return ok;
}

bool checkComplete(const Options &options, std::string &error) {
  if (options.station.empty()) {
    error = "no station name given (--station NAME)";
    return false;
  }
  if (options.robots.empty()) {
    error = "no robots given (--robots LIST)";
    return false;
  }
  // Checked on the finished list, because a repeat can come from overlapping ranges ("11-13,12")
  // or from separate lines of the file.
  std::set<int> distinct;
  for (int address : options.robots) {
    if (!distinct.insert(address).second) {
      error = "robot " + std::to_string(address) + " is listed twice";
      return false;
    }
  }
  return true;
}

}  // namespace

// Appends to robots without clearing it, so that lines can add up; after a failure the items
// before the bad one remain in it.
bool parseRobotList(std::string_view text, std::vector<int> &robots, std::string &error) {
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // Without a further comma the length is huge and substr() clamps it to the end. An empty item,
    // as in "11,,12" or after a trailing comma, fails as an address.
    const std::string_view item = trim(text.substr(start, comma - start));
    const size_t dash = item.find('-');
    int first = 0;
    int last = 0;
    // A single address is parsed into both ends, a range of one. In "11-12-13" the second half is
    // "12-13", which parseAddress() refuses.
    const bool ok = dash == std::string_view::npos
                        ? parseAddress(item, first) && parseAddress(item, last)
                        : parseAddress(trim(item.substr(0, dash)), first) &&
                              parseAddress(trim(item.substr(dash + 1)), last) && first <= last;
    if (!ok) {
      error = "bad robot address or range '" + std::string(item) +
              "' (addresses 1..65535, ranges as 11-20)";
      return false;
    }
    // Bounded before it is expanded: a huge range must not allocate.
    if (robots.size() + static_cast<size_t>(last - first) + 1 > static_cast<size_t>(kMaxRobots)) {
      error = "at most 100 robots per base station";
      return false;
    }
    // Counts the robots already there: with 70 in the list, 101-140 would make 70 + 39 + 1 = 110
    // and is refused above.
    for (int a = first; a <= last; ++a) robots.push_back(a);
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

bool parseConfigText(std::string_view text, const std::string &source, Options &options,
                     std::string &error) {
  std::set<std::string, std::less<>> seen;
  int lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    ++lineNumber;
    // A last line without a newline ends at the text's end; start then lies past the size and the
    // loop stops.
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::string where = source + ":" + std::to_string(lineNumber) + ": ";
    if (line.size() > kMaxConfigLineBytes) {
      error = where + "line longer than 1024 characters";
      return false;
    }
    // Covers comments too, as they are cut off later. The cast keeps bytes above 127, such as
    // UTF-8 letters, from looking negative and so like control characters.
    if (std::any_of(line.begin(), line.end(), [](char c) {
          return (static_cast<unsigned char>(c) < ' ' && c != '\t' && c != '\r') || c == 127;
        })) {
      error = where + "unexpected control character";
      return false;
    }
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    // Splits at the first equals sign, so a value may itself contain one.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      error = where + "expected 'name = value'";
      return false;
    }
    const std::string_view name = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));
    if (!known(name)) {
      error = where + "unknown setting '" + std::string(name) + "'";
      return false;
    }
    if (!apply(name, value, true, seen, options, error)) {
      error = where + error;
      return false;
    }
  }
  return true;
}

bool parseCommandLine(int argc, const char *const *argv, Options &options, std::string &error) {
  std::vector<std::pair<std::string, std::string>> given;
  std::string configPath;
  bool configGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Ends parsing at once, without the completeness check, so help needs no station or robots. A
    // wrong argument before it still fails.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    }
    if (!arg.starts_with("--")) {
      error = "unexpected argument '" + std::string(arg) + "'";
      return false;
    }
    arg.remove_prefix(2);
    std::string name(arg.substr(0, arg.find('=')));
    // Named before its value is looked for: a misspelt last option is unknown,
    // not short of a value.
    if (name != "config" && !known(name)) {
      error = "unknown option '--" + name + "'";
      return false;
    }
    std::string value;
    if (arg.find('=') != std::string_view::npos) {
      value = arg.substr(arg.find('=') + 1);
    } else if (i + 1 < argc) {
      // Takes the next argument as it stands, even one that begins with dashes.
      value = argv[++i];
    } else {
      error = "--" + name + ": needs a value";
      return false;
    }
    if (name == "config") {
      if (configGiven) {
        error = "--config: given twice";
        return false;
      }
      configGiven = true;
      configPath = value;
    } else {
      given.emplace_back(std::move(name), std::move(value));
    }
  }
  if (configGiven) {
    std::string text;
    if (!readConfigFile(configPath, text, error) ||
        !parseConfigText(text, configPath, options, error)) {
      return false;
    }
  }
  // A fresh set: names the file has set must not count as given twice here.
  std::set<std::string, std::less<>> seen;
  for (const auto &[name, value] : given) {
    if (!apply(name, value, false, seen, options, error)) {
      // apply() begins its text with the name, so this reads "--pacing: low-cpu or spin".
      error = "--" + error;
      return false;
    }
  }
  return checkComplete(options, error);
}

int linkPriorityOf(const Options &options) {
  // Resolved after parsing, not in apply(), because the pacing may be set after the priority or by
  // the other source.
  if (options.priority != kPriorityByPacing) return options.priority;
  return options.pacing == QUIBO_PACING_LOW_CPU ? kLowCpuLinkPriority : 0;
}

// The limits and defaults are plain text here and do not follow the constants used in parsing;
// change them together.
std::string usageText() {
  return "usage: quibobridge --station NAME --robots LIST [--base-station ID]\n"
         "                   [--pacing low-cpu|spin] [--priority N] [--command-timeout MS]\n"
         "                   [--config FILE]\n"
         "Serves the robots of one base station on the DDS bus.\n"
         "  --station NAME       this station's name on the bus (letters, digits, . _ -)\n"
         "  --robots LIST        robot addresses and ranges, e.g. 11,22,101-140 (at most 100)\n"
         "  --base-station ID    USB path (e.g. 1-4.2) or serial number; default the first found\n"
         "  --pacing MODE        low-cpu (default) or spin\n"
         "  --priority N         real-time priority of the link's thread where the system\n"
         "                       allows it, 0..99; 0 asks for none (default 10 with low-cpu)\n"
         "  --command-timeout MS stop the wheels of a robot whose last command is older\n"
         "                       (default 1000; 0: never)\n"
         "  --config FILE        'name = value' lines with the names above; the command line\n"
         "                       wins over the file\n"
         "DDS settings come from CYCLONEDDS_URI.\n";
}

}  // namespace bridge
