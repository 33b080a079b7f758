// Writes an MCAP file as ROS 2 tools and Foxglove read it: messages in
// zstd-compressed chunks, each followed by its message indexes, then the
// summary (schemas, channels, statistics, chunk indexes) with its offsets
// and the footer, so that readers seek. A chunk reaches the file whole, so
// that a file whose writer died still holds every chunk written before.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace bag {

struct McapSettings {
  std::string profile;          // the header's, e.g. "ros2"
  std::string library;          // the writer's name and version
  size_t chunkBytes = 1 << 20;  // a chunk is written once its records are this large
  int zstdLevel = 3;
};

class McapWriter {
 public:
  // Creates the file (never over an existing one) and writes its magic and
  // header; null, with why in error, when it cannot.
  static std::unique_ptr<McapWriter> create(const std::string &path, const McapSettings &settings,
                                            std::string &error);
  // Without close(), leaves the file as it stands: its complete chunks.
  ~McapWriter();
  McapWriter(const McapWriter &) = delete;
  McapWriter &operator=(const McapWriter &) = delete;

  // Ids from 1. A schema and a channel go into the chunk of their channel's
  // first message, and into the summary.
  uint16_t addSchema(const std::string &name, const std::string &encoding, const std::string &data);
  uint16_t addChannel(uint16_t schemaId, const std::string &topic, const std::string &encoding,
                      const std::vector<std::pair<std::string, std::string>> &metadata);

  // Room for one message's data of size bytes in the open chunk, to be filled
  // before the next call. Writes the open chunk first when it is full.
  std::span<uint8_t> addMessage(uint16_t channelId, uint32_t sequence, uint64_t logTime,
                                uint64_t publishTime, size_t size);
  // Writes the open chunk, if it holds anything, with its message indexes.
  void flushChunk();
  // The open chunk and the summary and footer; false when the file could
  // not be written whole (error() says why).
  bool close();

  bool failed() const { return !error_.empty(); }
  const std::string &error() const { return error_; }
  uint64_t bytesWritten() const { return offset_; }
  uint64_t messagesWritten() const { return messagesWritten_; }  // in chunks on the file
  uint64_t messages() const { return messageCount_; }            // with the open chunk's
  uint32_t chunks() const { return static_cast<uint32_t>(chunkIndexes_.size()); }
  size_t openChunkBytes() const { return chunk_.size(); }

 private:
  struct Schema {
    uint16_t id;
    std::string name, encoding, data;
    bool written = false;
  };
  struct Channel {
    uint16_t id, schemaId;
    std::string topic, encoding;
    std::vector<std::pair<std::string, std::string>> metadata;
    bool written = false;
  };

  McapWriter(int fd, const McapSettings &settings) : fd_(fd), settings_(settings) {}
  void write(std::span<const uint8_t> bytes);
  void appendSchema(std::vector<uint8_t> &out, const Schema &schema) const;
  void appendChannel(std::vector<uint8_t> &out, const Channel &channel) const;
  std::vector<uint8_t> summaryFrom(uint64_t summaryStart) const;

  int fd_;
  std::string path_;
  McapSettings settings_;
  std::string error_;
  uint64_t offset_ = 0;   // bytes written
  uint32_t dataCrc_ = 0;  // of the data section so far
  bool inData_ = true;    // the data section's CRC runs until Data End
  std::vector<Schema> schemas_;
  std::vector<Channel> channels_;

  // The open chunk: its records, their time span and each channel's index.
  std::vector<uint8_t> chunk_;
  uint64_t chunkStart_ = 0, chunkEnd_ = 0;
  uint64_t chunkMessages_ = 0;
  std::map<uint16_t, std::vector<std::pair<uint64_t, uint64_t>>> chunkIndex_;  // log time, offset
  std::vector<uint8_t> compressed_;

  std::vector<std::vector<uint8_t>> chunkIndexes_;  // the summary's Chunk Index records
  uint64_t messageCount_ = 0, messagesWritten_ = 0;
  uint64_t firstTime_ = 0, lastTime_ = 0;
  std::map<uint16_t, uint64_t> channelCounts_;
  bool closed_ = false;
};

}  // namespace bag
