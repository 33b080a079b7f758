// The MCAP writer: records built in memory, each chunk with its message
// indexes handed to the file in one write.
#include "mcap-writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>

#include "crc32.h"
#include "mcap-format.h"

namespace bag {

using mcap::RecordWriter;
namespace op = mcap::op;

namespace {

constexpr const char *kCompression = "zstd";

}  // namespace

// Creates the file and writes the magic and the Header record at once, so an unwritable target
// shows up here and not at the first chunk. On failure the unique_ptr closes the descriptor.
std::unique_ptr<McapWriter> McapWriter::create(const std::string &path,
                                               const McapSettings &settings, std::string &error) {
  // O_EXCL makes the test for an existing file and its creation one step.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno == EEXIST ? path + " exists; not writing over it"
                            : "cannot create " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<McapWriter> writer(new McapWriter(fd, settings));
  writer->path_ = path;
  std::vector<uint8_t> start(mcap::kMagic.begin(), mcap::kMagic.end());
  RecordWriter r(start);
  r.begin(op::kHeader);
  r.str(settings.profile);
  r.str(settings.library);
  r.end();
  writer->write(start);
  if (writer->failed()) {
    error = writer->error();
    return nullptr;
  }
  return writer;
}

// Only releases the descriptor. Without a call to close() before it, the pending chunk, Data End
// and the summary are not written.
McapWriter::~McapWriter() {
  if (fd_ >= 0) ::close(fd_);
}

// The first error sticks: later writes do nothing, so callers may issue several and check failed()
// once. offset_ moves only after all bytes are out and is the file position that the indexes and
// the summary rely on.
void McapWriter::write(std::span<const uint8_t> bytes) {
  if (failed()) return;
  // The data section's CRC covers the file from its first byte to Data End.
  if (inData_) dataCrc_ = crc32(dataCrc_, bytes.data(), bytes.size());
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    // A signal that arrives before anything was written is no error; the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = "cannot write " + path_ + ": " + std::strerror(n < 0 ? errno : ENOSPC);
      return;
    }
    done += static_cast<size_t>(n);
  }
  offset_ += bytes.size();
}

uint16_t McapWriter::addSchema(const std::string &name, const std::string &encoding,
                               const std::string &data) {
  // Ids count from 1, as 0 stands for no schema; the entry is found again at id - 1. Nothing is
  // written until a message needs it.
  const auto id = static_cast<uint16_t>(schemas_.size() + 1);
  schemas_.push_back({id, name, encoding, data});
  return id;
}

uint16_t McapWriter::addChannel(uint16_t schemaId, const std::string &topic,
                                const std::string &encoding,
                                const std::vector<std::pair<std::string, std::string>> &metadata) {
  const auto id = static_cast<uint16_t>(channels_.size() + 1);
  channels_.push_back({id, schemaId, topic, encoding, metadata});
  return id;
}

void McapWriter::appendSchema(std::vector<uint8_t> &out, const Schema &schema) const {
  RecordWriter r(out);
  r.begin(op::kSchema);
  r.u16(schema.id);
  r.str(schema.name);
  r.str(schema.encoding);
  r.str(schema.data);  // uint32-prefixed bytes, laid out as a string
  r.end();
}

void McapWriter::appendChannel(std::vector<uint8_t> &out, const Channel &channel) const {
  RecordWriter r(out);
  r.begin(op::kChannel);
  r.u16(channel.id);
  r.u16(channel.schemaId);
  r.str(channel.topic);
  r.str(channel.encoding);
  const size_t map = r.beginLength();
  for (const auto &[key, value] : channel.metadata) {
    r.str(key);
    r.str(value);
  }
  r.endLength(map);
  r.end();
}

// Appends the message's header to the chunk and returns the space for its data, which the caller
// must fill before the next call: that call may flush the chunk or move its buffer. An id that
// addChannel() did not give throws from at().
std::span<uint8_t> McapWriter::addMessage(uint16_t channelId, uint32_t sequence, uint64_t logTime,
                                          uint64_t publishTime, size_t size) {
  // Tested before appending, so a message is never split and a chunk may exceed the setting. With
  // chunkBytes 1000 and 990 bytes held, a 500-byte message makes 990 + 31 + 500 = 1521, and the
  // next call flushes. It also has to precede the definitions below, which belong in the same
  // chunk as the message.
  if (chunk_.size() >= settings_.chunkBytes) flushChunk();
  // A reader of the data section meets each channel before its messages.
  Channel &channel = channels_.at(channelId - 1);
  if (!channel.written) {
    if (channel.schemaId != 0) {
      Schema &schema = schemas_.at(channel.schemaId - 1);
      if (!schema.written) appendSchema(chunk_, schema);
      schema.written = true;
    }
    appendChannel(chunk_, channel);
    channel.written = true;
  }
  // Taken after the definitions, so that the index points to the message record itself, counted
  // from the start of the uncompressed chunk.
  const uint64_t offset = chunk_.size();
  RecordWriter r(chunk_);
  r.u8(op::kMessage);
  // The length is known beforehand: 22 header bytes plus the data, so 522 for 500 bytes of data.
  r.u64(mcap::kMessageHeaderBytes + size);
  r.u16(channelId);
  r.u32(sequence);
  r.u64(logTime);
  r.u64(publishTime);
  const size_t dataAt = chunk_.size();
  chunk_.resize(dataAt + size);

  chunkIndex_[channelId].emplace_back(logTime, offset);
  // A count of 0 makes the first message set both ends of the chunk's range, so old values need no
  // reset after a flush. The file's range below works the same way with messageCount_.
  if (chunkMessages_ == 0 || logTime < chunkStart_) chunkStart_ = logTime;
  if (chunkMessages_ == 0 || logTime > chunkEnd_) chunkEnd_ = logTime;
  if (messageCount_ == 0 || logTime < firstTime_) firstTime_ = logTime;
  if (messageCount_ == 0 || logTime > lastTime_) lastTime_ = logTime;
  ++chunkMessages_;
  ++messageCount_;
  ++channelCounts_[channelId];
  return {chunk_.data() + dataAt, size};
}

// Builds the chunk and one message index per channel in a single buffer, writes it, and only then
// records the chunk for the summary. The summary therefore lists no chunk whose write failed.
void McapWriter::flushChunk() {
  if (chunk_.empty() || failed()) return;
  // At this bound the compressor cannot run out of room.
  compressed_.resize(ZSTD_compressBound(chunk_.size()));
  const size_t compressedSize = ZSTD_compress(compressed_.data(), compressed_.size(), chunk_.data(),
                                              chunk_.size(), settings_.zstdLevel);
  if (ZSTD_isError(compressedSize)) {
    error_ = std::string("cannot compress a chunk: ") + ZSTD_getErrorName(compressedSize);
    return;
  }
  const uint64_t chunkOffset = offset_;
  std::vector<uint8_t> out;
  out.reserve(compressedSize + 256);
  RecordWriter r(out);
  r.begin(op::kChunk);
  r.u64(chunkStart_);
  r.u64(chunkEnd_);
  r.u64(chunk_.size());
  r.u32(crc32(0, chunk_.data(), chunk_.size()));
  r.str(kCompression);
  r.u64(compressedSize);
  r.raw({compressed_.data(), compressedSize});
  r.end();
  // Taken before the indexes are appended: the chunk record alone, with its opcode and length.
  const uint64_t chunkLength = out.size();

  std::vector<std::pair<uint16_t, uint64_t>> indexOffsets;
  for (const auto &[channelId, entries] : chunkIndex_) {
    // The place in the file where this index record will start. For a chunk at 5000 with a record
    // of 1200 bytes, the first index is at 6200.
    indexOffsets.emplace_back(channelId, chunkOffset + out.size());
    r.begin(op::kMessageIndex);
    r.u16(channelId);
    const size_t array = r.beginLength();
    for (const auto &[logTime, offset] : entries) {
      r.u64(logTime);
      r.u64(offset);
    }
    r.endLength(array);
    r.end();
  }
  const uint64_t indexLength = out.size() - chunkLength;
  write(out);
  if (failed()) return;

  std::vector<uint8_t> &index = chunkIndexes_.emplace_back();
  RecordWriter ci(index);
  ci.begin(op::kChunkIndex);
  ci.u64(chunkStart_);
  ci.u64(chunkEnd_);
  ci.u64(chunkOffset);
  ci.u64(chunkLength);
  const size_t map = ci.beginLength();
  for (const auto &[channelId, at] : indexOffsets) {
    ci.u16(channelId);
    ci.u64(at);
  }
  ci.endLength(map);
  ci.u64(indexLength);
  ci.str(kCompression);
  ci.u64(compressedSize);
  ci.u64(chunk_.size());
  ci.end();

  // messagesWritten_ counts what has reached the file, while messageCount_ also includes the
  // messages still in the chunk.
  messagesWritten_ += chunkMessages_;
  chunk_.clear();
  chunkIndex_.clear();
  chunkMessages_ = 0;
}

// Builds everything after Data End, through the closing magic. The offsets inside are absolute, so
// the bytes must be written exactly at summaryStart.
std::vector<uint8_t> McapWriter::summaryFrom(uint64_t summaryStart) const {
  std::vector<uint8_t> out;
  RecordWriter r(out);
  struct Group {
    uint8_t opcode;
    uint64_t start, length;
  };
  std::vector<Group> groups;
  // Notes a run of records with one opcode for the summary offsets; an empty run gets none. With
  // the summary at 9000 and 300 bytes of schemas, 200 bytes of channels give start 9300 and length
  // 200.
  const auto group = [&](uint8_t opcode, size_t from) {
    if (out.size() > from) groups.push_back({opcode, summaryStart + from, out.size() - from});
  };

  size_t from = out.size();
  for (const Schema &schema : schemas_) appendSchema(out, schema);
  group(op::kSchema, from);
  from = out.size();
  for (const Channel &channel : channels_) appendChannel(out, channel);
  group(op::kChannel, from);
  from = out.size();
  r.begin(op::kStatistics);
  r.u64(messageCount_);
  r.u16(static_cast<uint16_t>(schemas_.size()));
  r.u32(static_cast<uint32_t>(channels_.size()));
  r.u32(0);  // attachments
  r.u32(0);  // metadata
  r.u32(static_cast<uint32_t>(chunkIndexes_.size()));
  r.u64(firstTime_);
  r.u64(lastTime_);
  const size_t map = r.beginLength();
  // Every channel, a silent one with 0: a reader need not tell "none" from
  // "not counted".
  for (const Channel &channel : channels_) {
    const auto counted = channelCounts_.find(channel.id);
    r.u16(channel.id);
    r.u64(counted == channelCounts_.end() ? 0 : counted->second);
  }
  r.endLength(map);
  r.end();
  group(op::kStatistics, from);
  from = out.size();
  for (const auto &index : chunkIndexes_) r.raw(index);
  group(op::kChunkIndex, from);

  // The statistics record is always there, so at least one summary offset follows and this
  // position is never an empty section.
  const uint64_t offsetsStart = summaryStart + out.size();
  for (const Group &g : groups) {
    r.begin(op::kSummaryOffset);
    r.u8(g.opcode);
    r.u64(g.start);
    r.u64(g.length);
    r.end();
  }
  // The footer up to its CRC, which covers the summary, the summary
  // offsets and these first fields of the footer.
  r.u8(op::kFooter);
  r.u64(mcap::kFooterContentBytes);
  r.u64(summaryStart);
  r.u64(offsetsStart);
  // The argument is computed before u32() appends, so the CRC does not cover itself.
  r.u32(crc32(0, out.data(), out.size()));
  out.insert(out.end(), mcap::kMagic.begin(), mcap::kMagic.end());
  return out;
}

// Finishes the file in a fixed order: last chunk, Data End, summary. A repeated call writes
// nothing and returns the same outcome.
bool McapWriter::close() {
  if (closed_) return !failed();
  closed_ = true;
  // Must come before dataCrc_ is read below, as the last chunk is part of the data section.
  flushChunk();
  std::vector<uint8_t> end;
  RecordWriter r(end);
  r.begin(op::kDataEnd);
  r.u32(dataCrc_);
  r.end();
  // Data End and what follows are outside the CRC that Data End carries.
  inData_ = false;
  write(end);
  // offset_ now lies just past Data End, where the summary begins.
  write(summaryFrom(offset_));
  // EINVAL means that the target does not support syncing, which is not a lost write.
  if (!failed() && ::fsync(fd_) != 0 && errno != EINVAL) {
    error_ = "cannot write " + path_ + ": " + std::strerror(errno);
  }
  if (::close(fd_) != 0 && !failed()) {
    error_ = "cannot write " + path_ + ": " + std::strerror(errno);
  }
  // Keeps the destructor from closing the descriptor a second time.
  fd_ = -1;
  return !failed();
}

}  // namespace bag
