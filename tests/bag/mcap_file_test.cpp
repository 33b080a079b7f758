// quibobag's MCAP writer and reader: a file laid out by hand read back, the
// writer's files walked record by record, and files cut short or damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../sim/temp-dir.h"
#include "crc32.h"
#include "mcap-bytes.h"
#include "mcap-reader.h"
#include "mcap-writer.h"

using namespace bagtest;

namespace {

// The stream is a temporary: it is flushed and closed at the end of the statement, before the path
// goes to a reader. Opening it truncates, so a test can use one name again for each variant.
std::string writeFile(const simtest::TempDir &dir, const std::string &name, const Bytes &bytes) {
  std::ofstream(dir.file(name), std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return dir.file(name);
}

// Binary mode keeps the line-end bytes inside the magic as they are. A file that cannot be opened
// gives no bytes.
Bytes readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Seen {
  std::string topic;
  uint32_t sequence;
  uint64_t logTime, publishTime;
  Bytes data;
  bool operator==(const Seen &) const = default;
};

// The callback returns true to go on with the scan. Messages handed over before the scan stopped
// are still returned, with the reason in end and why; the tests of cut and damaged files compare
// exactly these.
std::vector<Seen> messagesOf(bag::McapFile &file, bag::ScanEnd &end, std::string &why) {
  std::vector<Seen> seen;
  end = file.forEachMessage(
      [&](const bag::McapChannel &c, const bag::McapMessage &m) {
        seen.push_back(
            {c.topic, m.sequence, m.logTime, m.publishTime, Bytes(m.data.begin(), m.data.end())});
        return true;
      },
      why);
  return seen;
}

TEST(Crc32, GivesTheCheckValueOfItsStandardWholeOrInParts) {
  const std::string text = "123456789";
  EXPECT_EQ(bag::crc32(0, text.data(), text.size()), 0xCBF43926u);
  // The first argument is the CRC so far: "1234" and then "56789" must give what the nine
  // characters give at once.
  EXPECT_EQ(bag::crc32(bag::crc32(0, text.data(), 4), text.data() + 4, 5), 0xCBF43926u);
  EXPECT_EQ(bag::crc32(0, nullptr, 0), 0u);
}

// A message outside chunks and one in an uncompressed chunk, with a footer
// that names no summary.
Bytes handWrittenFile() {
  // Each record's content is finished before record() frames it, because the length stands in
  // front of the content.
  Bytes f = magic();
  Bytes header;
  str(header, "ros2");     // profile
  str(header, "by hand");  // library
  append(f, record(0x01, header));
  Bytes schema;
  le(schema, 1, 2);  // id
  str(schema, "t/msg/A");
  str(schema, "ros2msg");
  str(schema, "int32 a\n");  // uint32-prefixed data
  append(f, record(0x03, schema));
  Bytes channel;
  le(channel, 7, 2);  // id
  le(channel, 1, 2);  // schema id
  str(channel, "/a");
  str(channel, "cdr");
  Bytes metadata;
  str(metadata, "key");
  str(metadata, "value");
  // The length counts bytes, not entries: 4 + 3 for the key and 4 + 5 for the value make 16.
  le(channel, metadata.size(), 4);  // the map's byte length
  append(channel, metadata);
  append(f, record(0x04, channel));
  Bytes message;
  le(message, 7, 2);    // channel
  le(message, 3, 4);    // sequence
  le(message, 100, 8);  // log time
  le(message, 90, 8);   // publish time
  // The data has no length of its own: it runs to the end of the record, so this content is 22
  // bytes of fixed fields and 3 of data.
  append(message, {1, 2, 3});
  append(f, record(0x05, message));

  // This message uses channel 7 too, which is declared outside the chunk: the reader has to carry
  // channels over into chunks.
  Bytes inner;
  le(inner, 7, 2);
  le(inner, 4, 4);
  le(inner, 200, 8);
  le(inner, 199, 8);
  append(inner, {9});
  // Framed before the chunk is begun, since the chunk's header needs the size and the CRC of the
  // uncompressed records, here 9 + 22 + 1 = 32 bytes.
  const Bytes records = record(0x05, inner);
  Bytes chunk;
  le(chunk, 200, 8);             // message start time
  le(chunk, 200, 8);             // message end time
  le(chunk, records.size(), 8);  // uncompressed size
  le(chunk, bag::crc32(0, records.data(), records.size()), 4);
  str(chunk, "");                // no compression
  le(chunk, records.size(), 8);  // uint64-prefixed records
  append(chunk, records);
  append(f, record(0x06, chunk));
  // A CRC of zero in Data End means that none was computed.
  Bytes dataEnd;
  le(dataEnd, 0, 4);
  append(f, record(0x0F, dataEnd));
  Bytes footer;
  le(footer, 0, 8);  // summary start: none
  le(footer, 0, 8);
  le(footer, 0, 4);
  append(f, record(0x02, footer));
  append(f, magic());
  return f;
}

TEST(McapFile, ReadsAFileLaidOutByHand) {
  simtest::TempDir dir;
  std::string error;
  auto file = bag::McapFile::open(writeFile(dir, "hand.mcap", handWrittenFile()), error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->profile(), "ros2");
  EXPECT_EQ(file->library(), "by hand");
  EXPECT_FALSE(file->hasSummary());
  // There is no summary to take channels, schemas and counts from, so they are checked after the
  // scan has passed their records.
  bag::ScanEnd end;
  std::string why;
  const auto seen = messagesOf(*file, end, why);
  EXPECT_EQ(end, bag::ScanEnd::kComplete) << why;
  EXPECT_EQ(seen, (std::vector<Seen>{{"/a", 3, 100, 90, {1, 2, 3}}, {"/a", 4, 200, 199, {9}}}));
  ASSERT_EQ(file->channels().count(7), 1u);
  EXPECT_EQ(file->channels().at(7).metadata.at("key"), "value");
  EXPECT_EQ(file->schemas().at(1).data, "int32 a\n");
  EXPECT_EQ(file->scanned().chunkCount, 1u);
}

TEST(McapFile, RefusesWhatIsNoMcapFile) {
  simtest::TempDir dir;
  std::string error;
  EXPECT_FALSE(bag::McapFile::open(dir.write("text", "hello, world"), error));
  EXPECT_NE(error.find("is not an MCAP file"), std::string::npos) << error;
  EXPECT_FALSE(bag::McapFile::open(dir.file("absent"), error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  Bytes cut = handWrittenFile();
  // The magic takes 8 bytes, which leaves 4 of the 9 that frame the header. A file without a whole
  // header is refused at opening; one cut later opens and is told of by the scan.
  cut.resize(12);  // within the header record
  EXPECT_FALSE(bag::McapFile::open(writeFile(dir, "cut", cut), error));
  EXPECT_NE(error.find("cut short"), std::string::npos) << error;
}

// Three channels, messages of 40 bytes, chunks of at most ~300 bytes.
struct Written {
  std::string path;
  std::vector<Seen> messages;
};

// The tests below lean on these numbers: sequence i runs from 0 to 29, log time is 1000 + i and
// publish time 900 + i, so a message in the wrong place or with swapped times shows.
Written writeSample(const simtest::TempDir &dir, const std::string &name) {
  Written w{dir.file(name), {}};
  bag::McapSettings settings{"ros2", "test", 300, 3};
  std::string error;
  auto writer = bag::McapWriter::create(w.path, settings, error);
  EXPECT_TRUE(writer) << error;
  const uint16_t schema = writer->addSchema("t/msg/A", "ros2msg", "uint8[40] a\n");
  const std::vector<std::string> topics{"/x", "/y", "/z"};
  std::vector<uint16_t> channels;
  for (const auto &t : topics) channels.push_back(writer->addChannel(schema, t, "cdr", {}));
  for (uint32_t i = 0; i < 30; ++i) {
    // As 7 leaves 1 when divided by 3, this goes 0, 1, 2, 0 and so on: ten messages for each
    // channel.
    const size_t c = (i * 7) % 3;
    Bytes data(40);
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(i + k);
    // addMessage() takes the size and gives back the room for the data, which is filled in before
    // the next call to the writer.
    const auto room = writer->addMessage(channels[c], i, 1000 + i, 900 + i, data.size());
    std::copy(data.begin(), data.end(), room.begin());
    w.messages.push_back({topics[c], i, 1000 + i, 900 + i, data});
  }
  // Closed before anyone reads the file, as the summary and the footer stand after the last chunk.
  EXPECT_TRUE(writer->close()) << writer->error();
  EXPECT_EQ(writer->messagesWritten(), 30u);
  return w;
}

// Walks the file with the helpers of mcap-bytes.h and not with McapFile, so that a mistake made
// alike in writer and reader would still show.
TEST(McapWriter, LaysOutChunksIndexesSummaryAndFooterAsTheFormatSays) {
  simtest::TempDir dir;
  const Written w = writeSample(dir, "w.mcap");
  const Bytes f = readFile(w.path);
  // More than the two magics. topLevelRecords() subtracts 8 from the size without a check, and a
  // smaller file would make that wrap round.
  ASSERT_GT(f.size(), 16u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), magic());
  EXPECT_EQ(Bytes(f.end() - 8, f.end()), magic());
  const std::vector<RecordAt> records = topLevelRecords(f);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().opcode, 0x01);
  EXPECT_EQ(records.back().opcode, 0x02);

  // Data: chunks each followed by a message index per channel in it, then
  // Data End; summary: schemas, channels, statistics, chunk indexes, and
  // one summary offset per group.
  std::vector<size_t> chunks;
  // Starts behind the header record. After the loop i stands at the first record that is neither a
  // chunk nor one of its indexes, which has to be Data End.
  size_t i = 1;
  for (; i < records.size() && records[i].opcode == 0x06;) {
    chunks.push_back(records[i].at);
    ++i;
    int indexes = 0;
    for (; i < records.size() && records[i].opcode == 0x07; ++i) ++indexes;
    EXPECT_GE(indexes, 1);
    EXPECT_LE(indexes, 3);
  }
  // A message record takes 9 + 22 + 40 = 71 bytes, so four or five go into a chunk and 30 messages
  // need about six to eight chunks. The bound leaves some slack.
  EXPECT_GE(chunks.size(), 4u) << "30 messages of 40 bytes in chunks of about 300";
  ASSERT_LT(i, records.size());
  EXPECT_EQ(records[i].opcode, 0x0F);
  const size_t summaryStart = records[i + 1].at;
  std::vector<uint8_t> summaryOpcodes;
  std::vector<RecordAt> chunkIndexes, offsets;
  // Stops one short of the last record, which is the footer and not part of the summary.
  for (size_t k = i + 1; k + 1 < records.size(); ++k) {
    summaryOpcodes.push_back(records[k].opcode);
    if (records[k].opcode == 0x08) chunkIndexes.push_back(records[k]);
    if (records[k].opcode == 0x0E) offsets.push_back(records[k]);
  }
  // One schema, three channels, the statistics and an index for each chunk make four groups, hence
  // four summary offsets.
  std::vector<uint8_t> expected{0x03, 0x04, 0x04, 0x04, 0x0B};
  expected.insert(expected.end(), chunks.size(), 0x08);
  expected.insert(expected.end(), {0x0E, 0x0E, 0x0E, 0x0E});
  EXPECT_EQ(summaryOpcodes, expected);

  // The footer points at the summary and its offsets, and its CRC covers
  // both and its own first fields.
  const RecordAt footer = records.back();
  EXPECT_EQ(footer.length, 20u);
  // Behind the 9 bytes of opcode and length come the summary start at 9, the start of the offsets
  // at 17 and the CRC at 25.
  EXPECT_EQ(readLe(f, footer.at + 9, 8), summaryStart);
  EXPECT_EQ(readLe(f, footer.at + 17, 8), offsets.front().at);
  EXPECT_EQ(readLe(f, footer.at + 25, 4),
            bag::crc32(0, f.data() + summaryStart, footer.at + 25 - summaryStart));
  // Each summary offset names its group: first record and byte length.
  for (const RecordAt &o : offsets) {
    // The content is the group's opcode (1 byte), its start (8) and its length (8), so they lie at
    // 9, 10 and 18.
    const uint8_t group = f[o.at + 9];
    const size_t start = readLe(f, o.at + 10, 8);
    EXPECT_EQ(f.at(start), group);
    const size_t end = start + readLe(f, o.at + 18, 8);
    // The group must end where another opcode begins. The last group ends at the first summary
    // offset instead. A length that is one record short would land on the same opcode and fail.
    EXPECT_TRUE(end == offsets.front().at || f.at(end) != group) << int(group);
  }
  // Each chunk index: its chunk's place and length, the place of each of
  // its message indexes and their total length, zstd.
  ASSERT_EQ(chunkIndexes.size(), chunks.size());
  for (size_t k = 0; k < chunks.size(); ++k) {
    // From here: start time at 0, end time at 8, chunk start at 16, chunk length at 24, the map's
    // byte length at 32 and the map at 36.
    const size_t at = chunkIndexes[k].at + 9;
    const size_t chunkAt = readLe(f, at + 16, 8);
    EXPECT_EQ(chunkAt, chunks[k]);
    const size_t chunkLength = readLe(f, at + 24, 8);
    EXPECT_EQ(chunkLength, 9 + readLe(f, chunkAt + 1, 8));
    const size_t mapLength = readLe(f, at + 32, 4);
    // A map entry is a channel id of 2 bytes and a file offset of 8; the + 2 steps over the id.
    for (size_t e = 0; e < mapLength; e += 10) {
      EXPECT_EQ(f.at(readLe(f, at + 36 + e + 2, 8)), 0x07);
    }
    const size_t indexLength = readLe(f, at + 36 + mapLength, 8);
    // The chunk and its indexes together must reach exactly to the next chunk or to Data End.
    const size_t next = chunkAt + chunkLength + indexLength;
    EXPECT_TRUE(f.at(next) == 0x06 || f.at(next) == 0x0F);
    const size_t compressionAt = at + 36 + mapLength + 8;
    EXPECT_EQ(readLe(f, compressionAt, 4), 4u);
    EXPECT_EQ(std::string(f.begin() + compressionAt + 4, f.begin() + compressionAt + 8), "zstd");
  }
}

// Statistics, compression and channels are asked before any scan, so they come from the summary.
// The last log time is 1000 + 29.
TEST(McapWriter, FileReadsBackWithItsSummary) {
  simtest::TempDir dir;
  const Written w = writeSample(dir, "w.mcap");
  std::string error;
  auto file = bag::McapFile::open(w.path, error);
  ASSERT_TRUE(file) << error;
  ASSERT_TRUE(file->hasSummary());
  EXPECT_EQ(file->statistics().messageCount, 30u);
  EXPECT_EQ(file->statistics().messageStartTime, 1000u);
  EXPECT_EQ(file->statistics().messageEndTime, 1029u);
  EXPECT_EQ(file->statistics().channelMessageCounts,
            (std::map<uint16_t, uint64_t>{{1, 10}, {2, 10}, {3, 10}}));
  EXPECT_EQ(file->chunkCompression(), "zstd");
  EXPECT_EQ(file->channels().size(), 3u);
  bag::ScanEnd end;
  std::string why;
  EXPECT_EQ(messagesOf(*file, end, why), w.messages);
  EXPECT_EQ(end, bag::ScanEnd::kComplete) << why;
}

TEST(McapWriter, NeverWritesOverAFile) {
  simtest::TempDir dir;
  const std::string path = dir.write("taken.mcap", "yesterday's run");
  std::string error;
  EXPECT_FALSE(bag::McapWriter::create(path, {"ros2", "test"}, error));
  EXPECT_NE(error.find("exists; not writing over it"), std::string::npos) << error;
  // The refusal alone is not enough: a writer that truncated the file before refusing it would
  // pass the checks above and still lose the data.
  EXPECT_EQ(simtest::readWhole(path), "yesterday's run");
}

// A file cut anywhere gives the messages of every chunk before the cut.
TEST(McapFile, CutShortGivesTheMessagesOfItsCompleteChunks) {
  simtest::TempDir dir;
  const Written w = writeSample(dir, "w.mcap");
  const Bytes whole = readFile(w.path);
  const std::vector<RecordAt> records = topLevelRecords(whole);
  // Where each chunk record ends, and the messages up to it: counted from
  // the entries of the message indexes that follow it.
  std::vector<std::pair<size_t, size_t>> chunkEnds;
  size_t count = 0;
  for (const RecordAt &r : records) {
    // Entered with the count before this chunk. The indexes that follow raise it, so for every
    // chunk the pair ends up as its end and the messages up to and including it.
    if (r.opcode == 0x06) chunkEnds.emplace_back(r.at + 9 + r.length, count);
    if (r.opcode == 0x07) {
      // An index entry is a time and an offset of 8 bytes each, so an array of 32 bytes stands for
      // two messages.
      count += readLe(whole, r.at + 9 + 2, 4) / 16;  // after the channel id: the array's bytes
      chunkEnds.back().second = count;
    }
  }
  ASSERT_EQ(count, 30u);
  const size_t dataEnd = std::find_if(records.begin(), records.end(), [](const RecordAt &r) {
                           return r.opcode == 0x0F;
                         })->at;
  // The third chunk still counts when the cut lies in its indexes, because its own record is
  // whole. Data End takes 9 + 4 = 13 bytes, so 30 past its start is already in the summary.
  const std::vector<size_t> cuts{
      records[1].at,           // right after the header
      records[1].at + 20,      // within the first chunk
      chunkEnds[0].first,      // right after the first chunk
      chunkEnds[1].first - 1,  // a byte short of the second
      chunkEnds[2].first + 5,  // within the third chunk's message indexes
      dataEnd,                 // before Data End
      dataEnd + 30,            // within the summary
      whole.size() - 1,        // a byte short of the end
  };
  for (const size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
    const std::string path = writeFile(dir, "cut.mcap", Bytes(whole.begin(), whole.begin() + cut));
    std::string error;
    auto file = bag::McapFile::open(path, error);
    ASSERT_TRUE(file) << error;
    // Even the cut of one byte breaks the magic at the end, so no footer can be relied on.
    EXPECT_FALSE(file->hasSummary());
    size_t expected = 0;
    // The ends ascend, so the last one that fits is the highest. A cut before the end of the first
    // chunk leaves 0.
    for (const auto &[chunkEnd, upTo] : chunkEnds) {
      if (chunkEnd <= cut) expected = upTo;
    }
    bag::ScanEnd end;
    std::string why;
    const auto seen = messagesOf(*file, end, why);
    EXPECT_EQ(seen, std::vector<Seen>(w.messages.begin(), w.messages.begin() + expected));
    // Once Data End has been read the messages are complete, though the summary is gone. A cut
    // exactly at its start leaves it out and counts as cut short.
    EXPECT_EQ(end, cut > dataEnd ? bag::ScanEnd::kComplete : bag::ScanEnd::kCutShort) << why;
    if (end == bag::ScanEnd::kCutShort) {
      EXPECT_NE(why.find("cut short at byte"), std::string::npos);
    }
    EXPECT_EQ(file->scanned().messageCount, expected);
  }
}

// Damage inside the file is told, never read on: what came before it is given.
TEST(McapFile, DamageStopsTheScanWithWhatCameBefore) {
  simtest::TempDir dir;
  const Written w = writeSample(dir, "w.mcap");
  const Bytes whole = readFile(w.path);
  const std::vector<RecordAt> records = topLevelRecords(whole);
  std::vector<RecordAt> chunks;
  for (const RecordAt &r : records) {
    if (r.opcode == 0x06) chunks.push_back(r);
  }
  ASSERT_GE(chunks.size(), 2u);
  // The second chunk is damaged, so that the first has messages to give.
  const RecordAt second = chunks[1];
  struct Case {
    const char *what;
    size_t at;
    std::vector<uint8_t> bytes;
    bag::ScanEnd end;
    const char *why;
  };
  // The frame, two times, the uncompressed size and the CRC come first. Here stands the length of
  // the compression's name, with its letters 4 bytes on.
  const size_t compressionAt = second.at + 9 + 8 + 8 + 8 + 4;
  // The first case hits the ninth byte from the chunk's end, inside the compressed records. "lz4!"
  // is as long as "zstd", so nothing behind it shifts. A length past the end of the file looks
  // just like a cut and is reported as one. The uncompressed size, read little-endian, becomes
  // 2^32, or 4 GiB.
  const std::vector<Case> cases{
      {"a byte of the compressed records",
       second.at + second.length,
       {0x5A},
       bag::ScanEnd::kMalformed,
       "chunk"},
      {"the chunk's CRC",
       second.at + 9 + 24,
       {0x01, 0x02, 0x03, 0x04},
       bag::ScanEnd::kMalformed,
       "CRC does not match"},
      {"its compression",
       compressionAt + 4,
       {'l', 'z', '4', '!'},
       bag::ScanEnd::kMalformed,
       "compressed with lz4!"},
      {"its length, past the file",
       second.at + 1,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       bag::ScanEnd::kCutShort,
       "cut short at byte"},
      {"its uncompressed size, beyond reason",
       second.at + 9 + 16,
       {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
       bag::ScanEnd::kMalformed,
       "bytes at byte"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = whole;
    // Overwrites in place: the size and all other bytes stay, and the footer and summary with
    // them.
    std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + c.at);
    std::string error;
    auto file = bag::McapFile::open(writeFile(dir, "damaged.mcap", damaged), error);
    // Opening still succeeds; the damage comes to light when the scan gets to the chunk.
    ASSERT_TRUE(file) << error;
    bag::ScanEnd end;
    std::string why;
    const auto seen = messagesOf(*file, end, why);
    EXPECT_EQ(end, c.end);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    // The reason names the byte where the chunk record starts, not the byte that was changed.
    EXPECT_NE(why.find("at byte " + std::to_string(second.at)), std::string::npos) << why;
    ASSERT_FALSE(seen.empty());
    // How many messages came before is not fixed here, but they must be an unbroken run from the
    // first, neither empty nor the whole file.
    EXPECT_EQ(seen, std::vector<Seen>(w.messages.begin(), w.messages.begin() + seen.size()));
    EXPECT_LT(seen.size(), w.messages.size());
  }
}

}  // namespace
