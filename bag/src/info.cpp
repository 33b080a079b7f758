// The description of a recording, aligned in columns for a person.
#include "info.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "human-units.h"
#include "mcap-reader.h"

namespace bag {

// Prints a recording's properties and a table of its topics to stdout. The figures come from the
// summary if there is one; otherwise a full scan gathers them, and it has to run before anything
// is printed, as it also settles the state line. A cut or damaged recording is still described by
// what was read before the break and returns kExitOk; only a file that cannot be opened returns
// kExitFailure.
int info(const Options &options) {
  std::string error;
  std::unique_ptr<McapFile> file = McapFile::open(options.file, error);
  if (!file) {
    std::fprintf(stderr, "quibobag: %s\n", error.c_str());
    return kExitFailure;
  }
  std::string state = "complete";
  McapStatistics stats = file->statistics();
  std::string compression = file->chunkCompression();
  if (!file->hasSummary()) {
    // Only the chunks tell: every message counted, none kept.
    std::string why;
    const ScanEnd end = file->forEachMessage([](auto &, auto &) { return true; }, why);
    // Taken after the scan whatever its end was, so a partial scan still gives the counts up to
    // where it stopped.
    stats = file->scanned();
    if (end == ScanEnd::kCutShort) {
      state = why + " (its writer did not finish): what its " + std::to_string(stats.chunkCount) +
              " complete chunks hold";
    } else if (end == ScanEnd::kMalformed) {
      state = "damaged, " + why + ": what comes before";
    } else {
      state = "complete, without a summary";
    }
  }

  std::printf("file:      %s\n", options.file.c_str());
  std::printf("size:      %s\n", bytesText(file->size()).c_str());
  std::printf("state:     %s\n", state.c_str());
  std::printf("profile:   %s (written by %s)\n", file->profile().c_str(),
              file->library().empty() ? "?" : file->library().c_str());
  std::printf("chunks:    %u%s\n", stats.chunkCount,
              compression.empty() ? "" : (", " + compression).c_str());
  std::printf("messages:  %llu\n", static_cast<unsigned long long>(stats.messageCount));
  // Without messages there is no first or last time, so these lines are left out instead of
  // showing 1970.
  if (stats.messageCount > 0) {
    std::printf("start:     %s\n", localTimeText(stats.messageStartTime).c_str());
    std::printf("end:       %s\n", localTimeText(stats.messageEndTime).c_str());
    std::printf("duration:  %.3f s\n",
                static_cast<double>(stats.messageEndTime - stats.messageStartTime) / 1e9);
  }
  std::printf("topics:    %zu\n", file->channels().size());
  // A first pass over the channels finds the widest topic and type, so that the second can pad the
  // columns to line up.
  size_t topicWidth = 0, typeWidth = 0;
  for (const auto &[id, channel] : file->channels()) {
    topicWidth = std::max(topicWidth, channel.topic.size());
    const auto schema = file->schemas().find(channel.schemaId);
    if (schema != file->schemas().end())
      typeWidth = std::max(typeWidth, schema->second.name.size());
  }
  for (const auto &[id, channel] : file->channels()) {
    const auto schema = file->schemas().find(channel.schemaId);
    // A channel without messages may have no entry here and is listed with 0; one without a schema
    // gets an empty type.
    const auto count = stats.channelMessageCounts.find(id);
    std::printf("  %-*s  %-*s  %llu messages\n", static_cast<int>(topicWidth),
                channel.topic.c_str(), static_cast<int>(typeWidth),
                schema == file->schemas().end() ? "" : schema->second.name.c_str(),
                static_cast<unsigned long long>(
                    count == stats.channelMessageCounts.end() ? 0 : count->second));
  }
  return kExitOk;
}

}  // namespace bag
