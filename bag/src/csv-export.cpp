// The export: each channel's schema parsed once, each message decoded into
// a row of its channel's file.
#include "csv-export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "cdr-cells.h"
#include "mcap-reader.h"

namespace bag {

namespace {

// Exports a recording as one CSV file per channel. exportCsv opens the recording, makes the
// folder, then parses each channel's schema and opens its file with a header row; only after that
// does a scan decode the messages and append them through writeRow and csvCell. A channel or
// message that cannot be decoded is reported and skipped, while a file that cannot be opened ends
// the export. Columns and cells come from the same Definitions, which keeps rows in line with
// their header.
void say(const std::string &line) { std::fprintf(stderr, "quibobag: %s\n", line.c_str()); }

// out is borrowed: the list of open files in exportCsv owns the handle.
struct CsvFile {
  std::string path;
  FILE *out = nullptr;
  Definitions definitions;
  uint64_t rows = 0, leftOut = 0;
};

// Closes the files when exportCsv returns early; at its normal end they are released and closed by
// hand, to see the result.
struct FileCloser {
  void operator()(FILE *f) const {
    if (f) std::fclose(f);
  }
};

void writeRow(FILE *out, const std::vector<std::string> &leading, const std::vector<Cell> &cells) {
  std::string line;
  // The leading cells are not quoted, so they must be plain, as the two times are.
  for (const std::string &cell : leading) line += (line.empty() ? "" : ",") + cell;
  for (const Cell &cell : cells) line += "," + csvCell(cell.text, cell.fromString);
  line += "\r\n";
  std::fwrite(line.data(), 1, line.size(), out);
}

}  // namespace

std::string csvCell(std::string_view text, bool guardFormula) {
  std::string cell(text);
  // Limited to string fields by the caller's flag, so that a number such as -5 remains a number.
  if (guardFormula && !cell.empty() && std::strchr("=+-@\t\r", cell[0])) cell.insert(0, "'");
  const bool quoted = cell.find_first_of(",\"\r\n") != std::string::npos ||
                      (!cell.empty() && (cell.front() == ' ' || cell.back() == ' '));
  if (!quoted) return cell;
  std::string out = "\"";
  for (const char c : cell) {
    // A quote inside is doubled: a"b becomes "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string csvFileName(std::string_view topic) {
  if (topic.starts_with("rt/")) topic.remove_prefix(3);
  while (topic.starts_with('/')) topic.remove_prefix(1);
  std::string name;
  for (const char c : topic) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    name.push_back(plain ? c : '_');
  }
  // A name that starts with a dot would be hidden or a path such as "..", which becomes
  // "topic...csv".
  if (name.empty() || name[0] == '.') name.insert(0, "topic");
  return name.substr(0, 200) + ".csv";
}

int exportCsv(const Options &options) {
  std::string error;
  std::unique_ptr<McapFile> file = McapFile::open(options.file, error);
  if (!file) {
    say(error);
    return kExitFailure;
  }
  // EEXIST also comes when a plain file has that name, so the stat below checks for a folder.
  if (::mkdir(options.csvDir.c_str(), 0755) != 0 && errno != EEXIST) {
    say("cannot make " + options.csvDir + ": " + std::strerror(errno));
    return kExitFailure;
  }
  struct stat st {};
  if (::stat(options.csvDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    say(options.csvDir + " is not a folder");
    return kExitFailure;
  }
  std::string why;
  // Without a summary the channels are known only after a scan, so this first pass drops the
  // messages and the second exports them.
  if (!file->hasSummary()) file->forEachMessage([](auto &, auto &) { return true; }, why);

  std::map<uint16_t, CsvFile> files;
  std::vector<std::unique_ptr<FILE, FileCloser>> open;
  std::set<std::string> names;
  for (const auto &[id, channel] : file->channels()) {
    const auto schema = file->schemas().find(channel.schemaId);
    CsvFile csv;
    std::vector<std::string> columns;
    if (channel.messageEncoding != "cdr" || schema == file->schemas().end() ||
        schema->second.encoding != "ros2msg") {
      say(channel.topic + " is not exported: not CDR with a ros2msg schema");
      continue;
    }
    if (!parseDefinitions(schema->second.data, schema->second.name, csv.definitions, error) ||
        !columnsOf(csv.definitions, columns, error)) {
      say(channel.topic + " is not exported: its schema " + schema->second.name + ": " + error);
      continue;
    }
    const std::string base = csvFileName(channel.topic);
    std::string name = base;
    // Different topics can share a file name: "/a/b" and "/a_b" both give a_b.csv, and the second
    // becomes a_b-2.csv. The 4 cuts off ".csv".
    for (int n = 2; names.contains(name); ++n) {
      name = base.substr(0, base.size() - 4) + "-" + std::to_string(n) + ".csv";
    }
    names.insert(name);
    csv.path = options.csvDir + "/" + name;
    // Never through a symbolic link planted in the folder.
    const int fd =
        ::open(csv.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    csv.out = fd < 0 ? nullptr : fdopen(fd, "w");
    if (!csv.out) {
      if (fd >= 0) ::close(fd);
      say("cannot write " + csv.path + ": " + std::strerror(errno));
      return kExitFailure;
    }
    // From here on the handle is closed on every way out.
    open.emplace_back(csv.out);
    std::string header = "log_time,publish_time";
    for (const std::string &column : columns) header += "," + csvCell(column, false);
    header += "\r\n";
    std::fputs(header.c_str(), csv.out);
    files.emplace(id, std::move(csv));
  }

  std::vector<Cell> cells;
  const ScanEnd end = file->forEachMessage(
      [&](const McapChannel &channel, const McapMessage &m) {
        const auto it = files.find(m.channelId);
        if (it == files.end()) return true;
        CsvFile &csv = it->second;
        if (!decodeCells(csv.definitions, m.data, cells, error)) {
          // Only a channel's first undecodable message is reported; the rest are counted for the
          // total at the end.
          if (csv.leftOut++ == 0) say(channel.topic + ": a message left out: " + error);
          return true;
        }
        writeRow(csv.out, {std::to_string(m.logTime), std::to_string(m.publishTime)}, cells);
        ++csv.rows;
        return true;
      },
      why);

  int status = kExitOk;
  uint64_t leftOut = 0;
  for (auto &[id, csv] : files) {
    // Rows are written without a check, but the stream remembers an error until it is closed, so
    // this has to come before the fclose loop.
    const bool failed = std::ferror(csv.out) != 0;
    leftOut += csv.leftOut;
    if (failed) {
      say("cannot write " + csv.path);
      status = kExitFailure;
    } else {
      std::printf("%s: %llu rows\n", csv.path.c_str(), static_cast<unsigned long long>(csv.rows));
    }
  }
  for (auto &f : open) {
    // Closing writes out what is still buffered, so a full disk may show only here.
    if (std::fclose(f.release()) != 0) status = kExitFailure;
  }
  // A recording cut short does not by itself change the status, unlike a malformed one or messages
  // left out.
  if (end == ScanEnd::kCutShort) say(options.file + " is " + why + ": exported what came before");
  if (end == ScanEnd::kMalformed) {
    say(options.file + ": " + why);
    status = kExitFailure;
  }
  if (leftOut > 0) {
    say("left out " + std::to_string(leftOut) + " messages that are not of their topic's type");
    status = kExitFailure;
  }
  return status;
}

}  // namespace bag
