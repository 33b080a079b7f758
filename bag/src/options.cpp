// Parsing of quibobag's command line.
#include "options.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "bus-topics.h"
#include "option-value.h"

namespace bag {

namespace {

// Turns the arguments into an Options and builds the help text. parseCommandLine takes the command
// first, since it decides which options the loop accepts, and checks for missing arguments only
// after the loop. It needs a fresh Options and an empty error, because it reads kNone as no match
// and a filled error as a failed option. Numbers go through parsePositive, which wants the whole
// text used and a finite value above 0 and up to most, so "5s", "inf" and "0" fail.
bool parsePositive(std::string_view text, double most, double &value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value) &&
         value > 0 && value <= most;
}

struct CommandName {
  std::string_view name;
  Command command;
};
// kNone has no row, so it still means that no name matched. The error texts and usageText spell
// the commands out themselves and need the same change as this table.
constexpr CommandName kCommands[] = {{"record", Command::kRecord},
                                     {"info", Command::kInfo},
                                     {"play", Command::kPlay},
                                     {"export", Command::kExport}};

}  // namespace

bool parseCommandLine(int argc, const char *const *argv, Options &options, std::string &error) {
  int i = 1;
  if (i < argc && (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h")) {
    options.help = true;
    return true;
  }
  if (i >= argc) {
    error = "a command is missing: record, info, play or export";
    return false;
  }
  for (const CommandName &c : kCommands) {
    if (argv[i] == c.name) options.command = c.command;
  }
  if (options.command == Command::kNone) {
    // At most 64 characters of the argument are quoted, which keeps the message short whatever was
    // typed.
    error = "unknown command '" + std::string(std::string_view(argv[i]).substr(0, 64)) +
            "': record, info, play or export";
    return false;
  }
  // Moves i past the command, so that the loop starts at its first option; the copy is for error
  // messages.
  const std::string command = argv[i++];
  const Command c = options.command;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto valueOf = [&](std::string_view name, std::string_view &value) {
      return quibo::optionValue(argc, argv, i, name, value, error);
    };
    std::string_view value;
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after this, so a bad argument later on the line still fails, unlike with
      // --help in place of the command.
      options.help = true;
    } else if (c == Command::kRecord && (valueOf("-o", value) || valueOf("--output", value))) {
      if (value.empty()) {
        error = "-o: a file name";
        return false;
      }
      options.file = value;
    } else if ((c == Command::kRecord || c == Command::kPlay) && arg == "--topics") {
      // The names that follow, up to the next option.
      const size_t before = options.topics.size();
      while (i + 1 < argc && argv[i + 1][0] != '-') options.topics.emplace_back(argv[++i]);
      // Comparing with the count from before catches an empty list even when an earlier --topics
      // has added names.
      if (options.topics.size() == before) {
        error = "--topics: a topic is missing";
        return false;
      }
    } else if ((c == Command::kRecord || c == Command::kPlay) && valueOf("--topics", value)) {
      options.topics.emplace_back(value);
    } else if (c == Command::kRecord && valueOf("--duration", value)) {
      // An explicit 0 is refused; only the default 0 means recording until stopped.
      if (!parsePositive(value, 1e9, options.durationS)) {
        error = "--duration: seconds, more than 0 (e.g. 60 or 2.5)";
        return false;
      }
    } else if (c == Command::kPlay && valueOf("--rate", value)) {
      // play() divides the recorded time by this rate, so it must not be 0: at 2, a message
      // recorded 10 s after the first is due after 5 s.
      if (!parsePositive(value, kMaxRate, options.rate)) {
        error = "--rate: a speed above 0, at most 1000 (1: as recorded, 2: twice as fast)";
        return false;
      }
    } else if (c == Command::kPlay && arg == "--loop") {
      options.loop = true;
    } else if (c == Command::kExport && valueOf("--csv", value)) {
      if (value.empty()) {
        error = "--csv: a folder";
        return false;
      }
      options.csvDir = value;
    } else if (!error.empty()) {
      return false;  // a value was missing
    } else if (c != Command::kRecord && !arg.starts_with('-') && options.file.empty()) {
      // Only the first bare argument becomes the file; a second one finds it set and is reported
      // as unknown. For record, any bare argument is unknown, as its file comes with -o.
      options.file = arg;
    } else {
      // An option of another command ends here too, such as --loop given to info.
      error = command + ": unknown argument '" + std::string(arg.substr(0, 64)) + "'";
      return false;
    }
  }
  // Comes before the checks for missing arguments, so that "export --help" works without a file or
  // folder.
  if (options.help) return true;
  if (c != Command::kRecord && options.file.empty()) {
    error = command + ": the recording's FILE is missing";
    return false;
  }
  if (c == Command::kExport && options.csvDir.empty()) {
    error = "export: --csv DIR is missing";
    return false;
  }
  return true;
}

// The topic names come from busTopics(), so a topic added there shows up here. The separator is
// left out while the list is still empty: three names give "a, b, c". The table must have at least
// one entry, because front() supplies the example name.
std::string usageText() {
  std::string topics, commanding;
  for (const BusTopic &b : busTopics()) {
    topics += (topics.empty() ? "" : ", ") + b.shortName;
    if (b.commandsRobots) commanding += (commanding.empty() ? "" : " and ") + b.shortName;
  }
  return "usage: quibobag record [-o FILE.mcap] [--topics TOPIC...] [--duration S]\n"
         "       quibobag info FILE\n"
         "       quibobag play FILE [--rate R] [--loop] [--topics TOPIC...]\n"
         "       quibobag export FILE --csv DIR\n"
         "  Records the quibolink DDS bus (CYCLONEDDS_URI) to MCAP, as ROS 2 and Foxglove\n"
         "  read it, and plays a recording back onto the bus.\n"
         "  record  every topic (or those of --topics) to FILE, which must not exist\n"
         "          (default: quibobag-YYYYMMDD-HHMMSS.mcap); a progress line once a\n"
         "          second; Ctrl-C, SIGTERM or --duration end it with the file complete\n"
         "  info    its topics, their types and message counts, its time span\n"
         "  play    publishes the recording on the bus with its timing, R times as fast\n"
         "          (default 1), from the start again with --loop; the topics that command\n"
         "          robots (" +
         commanding +
         ") only when --topics names\n"
         "          them. Refuses while a live station serves a robot of the recording's\n"
         "          stations\n"
         "  export  one CSV file per topic in DIR (made if missing), with a header row\n"
         "  TOPIC   " +
         topics + "\n          (or their ROS 2 names, e.g. " + busTopics().front().rosName + ")\n";
}

}  // namespace bag
