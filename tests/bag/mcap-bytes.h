// MCAP records laid out by hand, field by field in the order of the
// format's tables, for the tests of quibobag's reader and writer: they
// share no code with either.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bagtest {

using Bytes = std::vector<uint8_t>;

inline void le(Bytes &b, uint64_t v, int size) {
  for (int i = 0; i < size; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void str(Bytes &b, const std::string &s) {
  le(b, s.size(), 4);
  b.insert(b.end(), s.begin(), s.end());
}
inline void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

inline Bytes magic() { return {0x89, 'M', 'C', 'A', 'P', '0', '\r', '\n'}; }

// opcode, uint64 content length, content.
inline Bytes record(uint8_t opcode, const Bytes &content) {
  Bytes b{opcode};
  le(b, content.size(), 8);
  append(b, content);
  return b;
}

inline uint64_t readLe(const Bytes &b, size_t at, int size) {
  uint64_t v = 0;
  for (int i = 0; i < size; ++i) v |= uint64_t{b.at(at + i)} << (8 * i);
  return v;
}

// The file's records from its first after the magic: opcode and where.
struct RecordAt {
  uint8_t opcode;
  size_t at;
  size_t length;  // of the content
};
inline std::vector<RecordAt> topLevelRecords(const Bytes &file) {
  std::vector<RecordAt> records;
  size_t at = 8;
  while (at + 9 <= file.size() - 8) {
    const size_t length = readLe(file, at + 1, 8);
    records.push_back({file[at], at, length});
    at += 9 + length;
  }
  return records;
}

}  // namespace bagtest
