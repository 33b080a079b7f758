// CRC-32 (IEEE 802.3, the one of zlib and PNG), as MCAP checks its chunks,
// its data section and its summary with it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bag {

// The CRC of data continued from crc, the CRC of what came before (0 at the
// start).
uint32_t crc32(uint32_t crc, const void *data, size_t size);

}  // namespace bag
