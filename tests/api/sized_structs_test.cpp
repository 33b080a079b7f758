// Structs whose size the caller sets: with any size the library writes the
// whole fields that fit and nothing else (no part of a field, no padding,
// nothing past the size), and -1 with nothing written when none fits.
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api-fixture.h"

namespace apitest {
namespace {

constexpr int kAddr = 0x0B10;
constexpr unsigned char kUntouched = 0xEE;
constexpr size_t kRoom = 128;  // more than any of the structs

struct Field {
  size_t offset, bytes;
};

struct Sized {
  const char *name;
  std::function<int(void *)> get;
  std::vector<Field> fields;  // after the size field, in order
  size_t fullSize;
};

#define QUIBO_FIELD(S, f) \
  Field { offsetof(S, f), sizeof(S::f) }

std::vector<Sized> sizedStructs() {
  return {
      {"QuiboLinkStats",
       [](void *s) { return getLinkStats(static_cast<QuiboLinkStats *>(s)); },
       {QUIBO_FIELD(QuiboLinkStats, exchanges), QUIBO_FIELD(QuiboLinkStats, sendsFailed),
        QUIBO_FIELD(QuiboLinkStats, receivesFailed), QUIBO_FIELD(QuiboLinkStats, repliesLost),
        QUIBO_FIELD(QuiboLinkStats, reconnects), QUIBO_FIELD(QuiboLinkStats, usSinceGoodExchange),
        QUIBO_FIELD(QuiboLinkStats, exchangeRate), QUIBO_FIELD(QuiboLinkStats, linkPriority),
        QUIBO_FIELD(QuiboLinkStats, commandTimeoutMs),
        QUIBO_FIELD(QuiboLinkStats, recordingDropped)},
       sizeof(QuiboLinkStats)},
      {"QuiboRobotStats",
       [](void *s) { return getRobotStats(kAddr, static_cast<QuiboRobotStats *>(s)); },
       {QUIBO_FIELD(QuiboRobotStats, reports), QUIBO_FIELD(QuiboRobotStats, repliesLost),
        QUIBO_FIELD(QuiboRobotStats, usSinceReport),
        QUIBO_FIELD(QuiboRobotStats, deliveryLatencyUs),
        QUIBO_FIELD(QuiboRobotStats, lastReportType)},
       sizeof(QuiboRobotStats)},
      {"QuiboRobotCommand",
       [](void *s) { return getRobotCommand(kAddr, static_cast<QuiboRobotCommand *>(s)); },
       {QUIBO_FIELD(QuiboRobotCommand, red), QUIBO_FIELD(QuiboRobotCommand, green),
        QUIBO_FIELD(QuiboRobotCommand, blue), QUIBO_FIELD(QuiboRobotCommand, flags),
        QUIBO_FIELD(QuiboRobotCommand, leftSpeed), QUIBO_FIELD(QuiboRobotCommand, rightSpeed),
        QUIBO_FIELD(QuiboRobotCommand, smallLeds)},
       sizeof(QuiboRobotCommand)},
  };
}

#undef QUIBO_FIELD

using Buffer = std::array<unsigned char, kRoom>;

// The struct as a caller with this size gets it back.
int fillWithSize(const Sized &s, uint32_t size, Buffer &buffer) {
  buffer.fill(kUntouched);
  std::memcpy(buffer.data(), &size, sizeof size);
  return s.get(buffer.data());
}

TEST_F(Api, SizedStructsGetTheWholeFieldsThatFitAndNothingElse) {
  useRobots({kAddr});
  const unsigned char flags[2] = {0x11, 0x22};
  // No byte of the command is kUntouched, so that a field left out shows.
  setCompletePacket(kAddr, 1, 2, 3, flags, -4, 5, 0x66);
  for (const Sized &s : sizedStructs()) {
    SCOPED_TRACE(s.name);
    // Every size up to the struct's, and some beyond it.
    for (uint32_t size = 0; size <= s.fullSize + 16; ++size) {
      SCOPED_TRACE(testing::Message() << "size " << size);
      Buffer full, got;
      ASSERT_EQ(fillWithSize(s, static_cast<uint32_t>(s.fullSize), full), 0);
      const int result = fillWithSize(s, size, got);
      std::vector<bool> mayChange(kRoom, false);
      bool anyFits = false;
      for (const Field &f : s.fields) {
        if (f.offset + f.bytes > size) continue;
        anyFits = true;
        for (size_t b = f.offset; b < f.offset + f.bytes; ++b) mayChange[b] = true;
      }
      EXPECT_EQ(result, anyFits ? 0 : -1);
      uint32_t sizeBack;
      std::memcpy(&sizeBack, got.data(), sizeof sizeBack);
      EXPECT_EQ(sizeBack, size) << "the size field is the caller's";
      for (size_t b = sizeof(uint32_t); b < kRoom; ++b) {
        if (!mayChange[b]) {
          EXPECT_EQ(got[b], kUntouched) << "byte " << b << " is no whole field that fits";
        }
      }
      if (std::string(s.name) == "QuiboRobotCommand") {
        // The command holds still: each field that fits is written whole.
        for (size_t b = sizeof(uint32_t); b < s.fullSize; ++b) {
          if (mayChange[b]) {
            EXPECT_EQ(got[b], full[b]) << "byte " << b;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace apitest
