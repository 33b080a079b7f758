// The MCAP reader, on the file mapped into memory.
#include "mcap-reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "crc32.h"
#include "mcap-format.h"

namespace bag {

using mcap::FieldReader;
namespace op = mcap::op;

namespace {

// The most a chunk may hold uncompressed: more is taken for a damaged file
// rather than an allocation attempted.
constexpr uint64_t kMaxChunkBytes = uint64_t{1} << 30;

std::string at(uint64_t offset) { return "at byte " + std::to_string(offset); }

}  // namespace

// Maps the whole file and requires the magic and a complete Header record; the summary is
// optional. Once the mapping is made, each failure returns through the unique_ptr, whose
// destructor unmaps it.
std::unique_ptr<McapFile> McapFile::open(const std::string &path, std::string &error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  // Only a regular file has an st_size that can serve as the length of the mapping.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = path + " is not a file";
    return nullptr;
  }
  std::unique_ptr<McapFile> file(new McapFile);
  file->path_ = path;
  file->size_ = static_cast<uint64_t>(st.st_size);
  // mmap refuses a length of zero. An empty file keeps a null data_ and fails the magic check
  // below.
  if (file->size_ > 0) {
    void *mapped = mmap(nullptr, file->size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      ::close(fd);
      error = "cannot read " + path + ": " + std::strerror(errno);
      return nullptr;
    }
    file->data_ = static_cast<const uint8_t *>(mapped);
  }
  ::close(fd);

  // The mapping stays valid after its descriptor is closed.
  const std::span<const uint8_t> all(file->data_, file->size_);
  if (all.size() < mcap::kMagic.size() ||
      std::memcmp(all.data(), mcap::kMagic.data(), mcap::kMagic.size()) != 0) {
    error = path + " is not an MCAP file";
    return nullptr;
  }
  FieldReader header(all.subspan(mcap::kMagic.size()));
  const uint8_t opcode = header.u8();
  const uint64_t length = header.u64();
  const auto content = header.bytes(length);
  if (!header.ok() || opcode != op::kHeader) {
    error = path + " is cut short or damaged before its first record ends";
    return nullptr;
  }
  // Content too short for both strings is not refused: str() gives an empty string once a read
  // overruns.
  FieldReader fields(content);
  file->profile_ = fields.str();
  file->library_ = fields.str();
  // With a header content of 30 bytes the data starts at 8 + 9 + 30 = 47.
  file->dataStart_ = mcap::kMagic.size() + mcap::kRecordPrefixBytes + length;
  std::string ignored;
  // A missing or damaged summary does not fail the open, since forEachMessage() works from the
  // data section alone; hasSummary() then stays false.
  file->readSummary(ignored);
  return file;
}

McapFile::~McapFile() {
  if (data_) munmap(const_cast<uint8_t *>(data_), size_);
}

// Works backwards from the end of the file: the closing magic, the fixed-size footer before it,
// then the summary the footer points to. True means that nothing was found damaged, not that
// statistics were found; hasSummary_ tells that.
bool McapFile::readSummary(std::string &error) {
  const uint64_t tail = mcap::kFooterRecordBytes + mcap::kMagic.size();
  // The tail is 29 + 8 = 37 bytes. Comparing by addition keeps size_ - tail from wrapping on a
  // short file: with dataStart_ at 47, fewer than 84 bytes cannot hold a footer.
  if (size_ < dataStart_ + tail || std::memcmp(data_ + size_ - mcap::kMagic.size(),
                                               mcap::kMagic.data(), mcap::kMagic.size()) != 0) {
    error = "no footer";
    return false;
  }
  const uint64_t footerAt = size_ - tail;
  FieldReader footer({data_ + footerAt, mcap::kFooterRecordBytes});
  const uint8_t opcode = footer.u8();
  const uint64_t length = footer.u64();
  const uint64_t summaryStart = footer.u64();
  const uint64_t offsetsStart = footer.u64();
  const uint32_t crc = footer.u32();
  if (opcode != op::kFooter || length != mcap::kFooterContentBytes) {
    error = "no footer";
    return false;
  }
  if (summaryStart == 0) return true;  // a complete file without a summary
  // Without a summary offset section the summary runs up to the footer.
  const uint64_t summaryEnd = offsetsStart != 0 ? offsetsStart : footerAt;
  // These bounds must hold before the subtractions below, which would otherwise wrap and give
  // spans beyond the mapping.
  if (summaryStart < dataStart_ || summaryEnd < summaryStart || summaryEnd > footerAt) {
    error = "the footer points outside the file";
    return false;
  }
  // The CRC runs from the summary's start through the footer's two offsets and stops before the
  // CRC field itself. With the summary at 600 and the footer at 1000 it covers 1000 + 9 + 16 - 600
  // = 425 bytes.
  const uint64_t checked = footerAt + mcap::kRecordPrefixBytes + 16 - summaryStart;
  // A stored CRC of 0 means that none was computed.
  if (crc != 0 && crc32(0, data_ + summaryStart, checked) != crc) {
    error = "the summary's CRC does not match";
    return false;
  }
  FieldReader records({data_ + summaryStart, summaryEnd - summaryStart});
  bool statistics = false;
  while (!records.atEnd()) {
    const uint8_t recordOpcode = records.u8();
    const auto content = records.bytes(records.u64());
    // This check also ends the loop: a failed read does not advance, so atEnd() alone would never
    // become true.
    if (!records.ok()) {
      error = "the summary is damaged";
      return false;
    }
    FieldReader f(content);
    if (recordOpcode == op::kSchema || recordOpcode == op::kChannel) {
      if (!takeDefinition(recordOpcode, content, error)) return false;
    } else if (recordOpcode == op::kStatistics) {
      McapStatistics &s = statistics_;
      s.messageCount = f.u64();
      f.u16();  // schemas
      f.u32();  // channels
      f.u32();  // attachments
      f.u32();  // metadata
      s.chunkCount = f.u32();
      s.messageStartTime = f.u64();
      s.messageEndTime = f.u64();
      FieldReader counts(f.bytes32());
      // Each entry takes 10 bytes. With 15 bytes, the second entry fails in its count, ok() turns
      // false, and the entry is not stored.
      while (counts.ok() && !counts.atEnd()) {
        const uint16_t channel = counts.u16();
        const uint64_t n = counts.u64();
        if (counts.ok()) s.channelMessageCounts[channel] = n;
      }
      statistics = f.ok() && counts.ok();
    } else if (recordOpcode == op::kChunkIndex) {
      for (int i = 0; i < 4; ++i) f.u64();  // times, offset, length
      f.bytes32();                          // message index offsets
      f.u64();                              // message index length
      const std::string compression = f.str();
      // The first chunk index that reads well decides. An uncompressed chunk is stored as "none",
      // so an empty compression_ keeps meaning that no chunk index was seen.
      if (f.ok() && compression_.empty()) compression_ = compression.empty() ? "none" : compression;
    }
  }
  hasSummary_ = statistics;
  return true;
}

// Serves both the summary and the scan, so the same id usually arrives twice; the later definition
// replaces the earlier one. Nothing is stored from a record that fails to parse.
bool McapFile::takeDefinition(uint8_t opcode, std::span<const uint8_t> content, std::string &why) {
  FieldReader f(content);
  if (opcode == op::kSchema) {
    McapSchema s;
    s.id = f.u16();
    s.name = f.str();
    s.encoding = f.str();
    const auto data = f.bytes32();
    // Copied, because the content may lie in a chunk's decompression buffer, which is gone after
    // that chunk.
    s.data.assign(reinterpret_cast<const char *>(data.data()), data.size());
    if (!f.ok()) {
      why = "a schema record is damaged";
      return false;
    }
    if (s.id != 0) schemas_[s.id] = std::move(s);  // id 0 is no schema
    return true;
  }
  McapChannel c;
  c.id = f.u16();
  c.schemaId = f.u16();
  c.topic = f.str();
  c.messageEncoding = f.str();
  FieldReader metadata(f.bytes32());
  while (metadata.ok() && !metadata.atEnd()) {
    std::string key = metadata.str();
    c.metadata[key] = metadata.str();
  }
  if (!f.ok() || !metadata.ok()) {
    why = "a channel record is damaged";
    return false;
  }
  channels_[c.id] = std::move(c);
  return true;
}

ScanEnd McapFile::forEachMessage(
    const std::function<bool(const McapChannel &, const McapMessage &)> &visit, std::string &why) {
  // Counts start anew with each scan, while schemas_ and channels_ keep what is already known.
  scanned_ = {};
  return scanRecords({data_ + dataStart_, size_ - dataStart_}, dataStart_, false, visit, why);
}

// Walks the records one by one, for the file's data section and, through readChunk(), for the
// inside of a chunk. The recursion goes one level deep, as a chunk within a chunk is refused.
ScanEnd McapFile::scanRecords(
    std::span<const uint8_t> records, uint64_t base, bool inChunk,
    const std::function<bool(const McapChannel &, const McapMessage &)> &visit, std::string &why) {
  uint64_t pos = 0;
  // Offsets within a chunk are of its uncompressed records: the chunk's own
  // place in the file is what a reader can find again.
  const auto where = [&](uint64_t offset) {
    return inChunk ? "in the chunk " + at(base) : at(base + offset);
  };
  while (pos < records.size()) {
    FieldReader prefix(records.subspan(pos));
    const uint8_t opcode = prefix.u8();
    const uint64_t length = prefix.u64();
    const auto content = prefix.bytes(length);
    if (!prefix.ok()) {
      // Within a chunk whose length held, a record that overruns it is damage;
      // at the top, the end of what was written.
      why = inChunk ? "a record overruns its chunk " + where(pos) : "cut short " + where(pos);
      return inChunk ? ScanEnd::kMalformed : ScanEnd::kCutShort;
    }
    const uint64_t recordPos = pos;
    // Cannot overflow, since the content was just shown to fit in records. Moving on before the
    // switch lets each case simply break to reach the next record.
    pos += mcap::kRecordPrefixBytes + length;
    switch (opcode) {
      case op::kSchema:
      case op::kChannel:
        if (!takeDefinition(opcode, content, why)) {
          why += " " + where(recordPos);
          return ScanEnd::kMalformed;
        }
        break;
      case op::kMessage: {
        FieldReader f(content);
        McapMessage m;
        m.channelId = f.u16();
        m.sequence = f.u32();
        m.logTime = f.u64();
        m.publishTime = f.u64();
        m.data = f.rest();
        // The channel must be known by now, from the summary or from a record earlier in the scan.
        const auto channel = channels_.find(m.channelId);
        if (!f.ok() || channel == channels_.end()) {
          why = "a message of no known channel " + where(recordPos);
          return ScanEnd::kMalformed;
        }
        McapStatistics &s = scanned_;
        // The first message sets both times, as 0 would otherwise stay the minimum. Log times 50,
        // 40, 60 give 40 to 60, whatever their order in the file.
        if (s.messageCount == 0 || m.logTime < s.messageStartTime) s.messageStartTime = m.logTime;
        if (s.messageCount == 0 || m.logTime > s.messageEndTime) s.messageEndTime = m.logTime;
        ++s.messageCount;
        ++s.channelMessageCounts[m.channelId];
        // The message is counted before the visit, so the one on which the visitor stops is
        // included.
        if (!visit(channel->second, m)) return ScanEnd::kStopped;
        break;
      }
      case op::kChunk: {
        if (inChunk) {
          why = "a chunk within a chunk " + where(recordPos);
          return ScanEnd::kMalformed;
        }
        const ScanEnd end = readChunk(content, base + recordPos, visit, why);
        if (end != ScanEnd::kComplete) return end;
        // Reached only when the chunk was read to its end; a stop or damage inside it leaves it
        // out of the count.
        ++scanned_.chunkCount;
        break;
      }
      case op::kDataEnd:
      case op::kFooter:
        if (!inChunk) return ScanEnd::kComplete;
        break;
      default:
        break;  // indexes, attachments, metadata: not needed to read the messages
    }
  }
  // A chunk is complete when its bytes are used up. At the top level, running out without Data End
  // or a footer means that the writing never finished, even if the last record is whole.
  if (inChunk) return ScanEnd::kComplete;
  why = "cut short " + at(base + pos);
  return ScanEnd::kCutShort;
}

// Checks size, decompression and CRC before the first visit, so a chunk that fails them gives none
// of its messages. Damage found later, in the records themselves, comes after the messages before
// it were visited.
ScanEnd McapFile::readChunk(
    std::span<const uint8_t> content, uint64_t chunkAt,
    const std::function<bool(const McapChannel &, const McapMessage &)> &visit, std::string &why) {
  FieldReader f(content);
  f.u64();  // message start and end time
  f.u64();
  const uint64_t uncompressedSize = f.u64();
  const uint32_t crc = f.u32();
  const std::string compression = f.str();
  const auto records = f.bytes(f.u64());
  if (!f.ok()) {
    why = "a damaged chunk " + at(chunkAt);
    return ScanEnd::kMalformed;
  }
  std::vector<uint8_t> inflated;
  std::span<const uint8_t> plain = records;
  if (compression == "zstd") {
    // The size comes from the file, so it is held to the limit before memory is asked for.
    if (uncompressedSize > kMaxChunkBytes) {
      why = "a chunk of " + std::to_string(uncompressedSize) + " bytes " + at(chunkAt);
      return ScanEnd::kMalformed;
    }
    try {
      inflated.resize(uncompressedSize);
    } catch (const std::bad_alloc &) {
      why = "no memory for the chunk " + at(chunkAt);
      return ScanEnd::kMalformed;
    }
    const size_t n =
        ZSTD_decompress(inflated.data(), inflated.size(), records.data(), records.size());
    // The result must fill the buffer exactly: fewer bytes than declared are as much damage as a
    // zstd error.
    if (ZSTD_isError(n) || n != uncompressedSize) {
      why = "a chunk that does not decompress " + at(chunkAt);
      return ScanEnd::kMalformed;
    }
    // plain now views inflated, which has to live until scanRecords() below returns.
    plain = inflated;
  } else if (!compression.empty()) {
    why = "a chunk compressed with " + compression.substr(0, 16) +
          ", which quibobag does not read, " + at(chunkAt);
    return ScanEnd::kMalformed;
  } else if (records.size() != uncompressedSize) {
    why = "a damaged chunk " + at(chunkAt);
    return ScanEnd::kMalformed;
  }
  // The CRC is of the uncompressed records, and 0 means that there is none to compare.
  if (crc != 0 && crc32(0, plain.data(), plain.size()) != crc) {
    why = "a chunk whose CRC does not match " + at(chunkAt);
    return ScanEnd::kMalformed;
  }
  return scanRecords(plain, chunkAt, true, visit, why);
}

}  // namespace bag
