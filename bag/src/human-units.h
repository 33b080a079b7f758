// Sizes and times as quibobag's lines show them to a person.
#pragma once

#include <cstdint>
#include <string>

namespace bag {

// "812 B", "3.1 kB", "12.0 MB", "1.2 GB" (powers of 1000).
std::string bytesText(uint64_t bytes);

// A time in ns since 1970 as local time with its offset from UTC:
// "2026-11-01 10:00:00.123 +0100".
std::string localTimeText(uint64_t ns);

// "2026-11-01 10:00:00" -> "20261101-100000", for file names.
std::string fileTimeText(uint64_t ns);

}  // namespace bag
