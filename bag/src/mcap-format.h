// The building blocks of an MCAP file: the magic, the opcodes of the records
// quibobag writes and reads, and their fields as the format lays them out
// (little-endian integers; strings, maps and arrays after a uint32 byte
// length; a record as its opcode, a uint64 length and its fields).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bag::mcap {

inline constexpr std::array<uint8_t, 8> kMagic = {0x89, 'M', 'C', 'A', 'P', '0', '\r', '\n'};

namespace op {
inline constexpr uint8_t kHeader = 0x01;
inline constexpr uint8_t kFooter = 0x02;
inline constexpr uint8_t kSchema = 0x03;
inline constexpr uint8_t kChannel = 0x04;
inline constexpr uint8_t kMessage = 0x05;
inline constexpr uint8_t kChunk = 0x06;
inline constexpr uint8_t kMessageIndex = 0x07;
inline constexpr uint8_t kChunkIndex = 0x08;
inline constexpr uint8_t kStatistics = 0x0B;
inline constexpr uint8_t kSummaryOffset = 0x0E;
inline constexpr uint8_t kDataEnd = 0x0F;
}  // namespace op

inline constexpr size_t kRecordPrefixBytes = 1 + 8;  // opcode, content length
inline constexpr size_t kFooterContentBytes = 8 + 8 + 4;
inline constexpr size_t kFooterRecordBytes = kRecordPrefixBytes + kFooterContentBytes;
// Where a message record's data starts within its content.
inline constexpr size_t kMessageHeaderBytes = 2 + 4 + 8 + 8;

// Appends records to a byte buffer.
class RecordWriter {
 public:
  explicit RecordWriter(std::vector<uint8_t> &out) : out_(out) {}

  // A record's opcode and a place for its length, which end() fills in.
  void begin(uint8_t opcode) {
    u8(opcode);
    start_ = out_.size();
    u64(0);
  }
  void end() {
    const uint64_t length = out_.size() - start_ - 8;
    for (int i = 0; i < 8; ++i) out_[start_ + i] = static_cast<uint8_t>(length >> (8 * i));
  }

  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) { little(v, 2); }
  void u32(uint32_t v) { little(v, 4); }
  void u64(uint64_t v) { little(v, 8); }
  void raw(std::span<const uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void str(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    raw({reinterpret_cast<const uint8_t *>(s.data()), s.size()});
  }
  // A map, an array or a uint32-prefixed byte field: its byte length goes
  // first, filled in by endLength(the value beginLength() returned).
  size_t beginLength() {
    const size_t at = out_.size();
    u32(0);
    return at;
  }
  void endLength(size_t at) {
    const uint32_t length = static_cast<uint32_t>(out_.size() - at - 4);
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(length >> (8 * i));
  }

 private:
  void little(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }

  std::vector<uint8_t> &out_;
  size_t start_ = 0;
};

// Reads the fields of one record's content; once a read runs past the end,
// ok() is false and every later read gives zeros.
class FieldReader {
 public:
  explicit FieldReader(std::span<const uint8_t> content) : data_(content) {}

  uint8_t u8() { return static_cast<uint8_t>(little(1)); }
  uint16_t u16() { return static_cast<uint16_t>(little(2)); }
  uint32_t u32() { return static_cast<uint32_t>(little(4)); }
  uint64_t u64() { return little(8); }
  std::span<const uint8_t> bytes(uint64_t n) {
    if (!ok_ || n > data_.size() - pos_) {
      ok_ = false;
      return {};
    }
    const auto b = data_.subspan(pos_, n);
    pos_ += n;
    return b;
  }
  std::string str() {
    const auto b = bytes(u32());
    return std::string(reinterpret_cast<const char *>(b.data()), b.size());
  }
  std::span<const uint8_t> bytes32() { return bytes(u32()); }
  std::span<const uint8_t> rest() { return bytes(data_.size() - pos_); }
  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == data_.size(); }

 private:
  uint64_t little(int n) {
    if (!ok_ || static_cast<size_t>(n) > data_.size() - pos_) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t{data_[pos_ + i]} << (8 * i);
    pos_ += n;
    return v;
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace bag::mcap
