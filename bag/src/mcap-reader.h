// Reads an MCAP file: its summary, when it has one, and its messages in the
// order of the file, from chunks compressed with zstd or not at all. A file
// cut short (its writer killed, a disk filled) gives every message before
// the cut, and says where the cut is. Every length in the file is checked
// before it is used: the file is outside input.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace bag {

struct McapSchema {
  uint16_t id = 0;
  std::string name, encoding, data;
};

struct McapChannel {
  uint16_t id = 0, schemaId = 0;
  std::string topic, messageEncoding;
  std::map<std::string, std::string> metadata;
};

struct McapMessage {
  uint16_t channelId = 0;
  uint32_t sequence = 0;
  uint64_t logTime = 0, publishTime = 0;
  std::span<const uint8_t> data;  // valid during the visit
};

struct McapStatistics {
  uint64_t messageCount = 0;
  uint32_t chunkCount = 0;
  uint64_t messageStartTime = 0, messageEndTime = 0;
  std::map<uint16_t, uint64_t> channelMessageCounts;
};

enum class ScanEnd {
  kComplete,  // up to Data End
  kCutShort,  // the file ends before its data section does
  kMalformed,
  kStopped,  // the visitor asked to stop
};

class McapFile {
 public:
  // Null, with why in error, when path is not a readable MCAP file.
  static std::unique_ptr<McapFile> open(const std::string &path, std::string &error);
  ~McapFile();
  McapFile(const McapFile &) = delete;
  McapFile &operator=(const McapFile &) = delete;

  const std::string &profile() const { return profile_; }
  const std::string &library() const { return library_; }
  uint64_t size() const { return size_; }

  // The summary's statistics and chunk count: only for a file with a
  // summary that holds them.
  bool hasSummary() const { return hasSummary_; }
  const McapStatistics &statistics() const { return statistics_; }
  const std::string &chunkCompression() const { return compression_; }

  // The schemas and channels known: the summary's, and those scanned so far.
  const std::map<uint16_t, McapSchema> &schemas() const { return schemas_; }
  const std::map<uint16_t, McapChannel> &channels() const { return channels_; }

  // Calls visit for each message in file order, until it returns false.
  // For kCutShort and kMalformed, why says where and what; counts() then
  // holds what came before.
  ScanEnd forEachMessage(const std::function<bool(const McapChannel &, const McapMessage &)> &visit,
                         std::string &why);
  // After a scan: the messages of each channel it went through, and the
  // chunks it read whole.
  const McapStatistics &scanned() const { return scanned_; }

 private:
  McapFile() = default;
  bool readSummary(std::string &error);
  bool takeDefinition(uint8_t opcode, std::span<const uint8_t> content, std::string &why);
  ScanEnd scanRecords(std::span<const uint8_t> records, uint64_t base, bool inChunk,
                      const std::function<bool(const McapChannel &, const McapMessage &)> &visit,
                      std::string &why);
  ScanEnd readChunk(std::span<const uint8_t> content, uint64_t at,
                    const std::function<bool(const McapChannel &, const McapMessage &)> &visit,
                    std::string &why);

  const uint8_t *data_ = nullptr;  // the file, mapped
  uint64_t size_ = 0;
  std::string path_, profile_, library_, compression_;
  uint64_t dataStart_ = 0;  // the first record after the header
  bool hasSummary_ = false;
  McapStatistics statistics_, scanned_;
  std::map<uint16_t, McapSchema> schemas_;
  std::map<uint16_t, McapChannel> channels_;
};

}  // namespace bag
