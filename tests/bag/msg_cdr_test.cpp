// Message definitions and CDR as quibobag reads them: .msg text and ros2msg
// schemas, every bus topic's schema from its .msg files, and messages
// written out by hand in either byte order, whole, cut or malformed.
#include <gtest/gtest.h>

#include <fstream>

#include "bus-harness.h"
#include "bus-topics.h"
#include "cdr-cells.h"
#include "msg-definitions.h"

namespace {

// The one schema behind most tests here. kLittle and kBig lay out its fields by hand, and the
// expected columns and cells follow its order, so a change to a field must be carried through all
// of them. The line of '=' and the MSG: line after it end the outer type and begin t/Inner.
const char *kOuter =
    "# a comment, then a constant\n"
    "uint8 KIND=3\n"
    "int32 a   # a trailing comment\n"
    "string<=8 s\n"
    "bool flag\n"
    "int64 big\n"
    "uint8[2] f\n"
    "int16[<=3] q\n"
    "Inner[] inner\n"
    "float64 d\n"
    "================================================================================\n"
    "MSG: t/Inner\n"
    "bool b\n"
    "string name\n";

// EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that has a
// result. After a failed parse the caller therefore still runs, on whatever d then holds.
bag::Definitions outer() {
  bag::Definitions d;
  std::string error;
  EXPECT_TRUE(bag::parseDefinitions(kOuter, "t/msg/Outer", d, error)) << error;
  return d;
}

TEST(MsgDefinitions, ReadsFieldsTypesAndArraysAndLeavesOutConstantsAndComments) {
  const bag::Definitions d = outer();
  ASSERT_EQ(d.types.size(), 2u);
  EXPECT_EQ(d.types[0].name, "t/Outer");
  std::vector<std::string> seen;
  for (const bag::Field &f : d.types[0].fields) {
    // Indexed by the numeric value of the array kind, so the order here must match the
    // enumerators, with a plain field first. The length is appended in every case: f gives
    // "fixed2", while a plain field gives just "0".
    const char *kinds[] = {"", "fixed", "bounded", "unbounded"};
    seen.push_back(f.name + " " + f.type.name + " " + kinds[static_cast<int>(f.type.array)] +
                   std::to_string(f.type.length) + (f.type.primitive ? "" : " message"));
  }
  // KIND is absent because it is a constant, and the bound of string<=8 does not show up as a
  // length, so s reads "string 0". Inner comes out as t/Inner, with the package of the type that
  // holds it.
  EXPECT_EQ(seen, (std::vector<std::string>{"a int32 0", "s string 0", "flag bool 0", "big int64 0",
                                            "f uint8 fixed2", "q int16 bounded3",
                                            "inner t/Inner unbounded0 message", "d float64 0"}));
  // A type is found by its long name with /msg/ as well as by the short name it is stored under.
  ASSERT_TRUE(d.find("t/msg/Inner"));
  EXPECT_EQ(d.find("t/Inner")->fields.size(), 2u);
}

TEST(MsgDefinitions, RefusesWhatIsNoDefinition) {
  const struct {
    const char *text;
    const char *error;
  } cases[] = {
      {"int32\n", "line 1: not a field or a constant"},
      {"int32 a\nint32[x] b\n", "line 2: not a type"},
      {"int32 a\nOther b\n", "t/Main holds t/Other, which the schema does not define"},
      {"int32 a\n===\nint32 b\n", "not followed by the MSG: line"},
      {"int32 a\n===\n", "ends after a line of '='"},
      {"# only a comment\n", "t/Main has no fields"},
      {"int32 a\n===\nMSG: t/Main\nint32 b\n", "defines t/Main twice"},
  };
  for (const auto &c : cases) {
    // A new Definitions and error for each case, so that nothing left by the case before can
    // satisfy the checks.
    bag::Definitions d;
    std::string error;
    EXPECT_FALSE(bag::parseDefinitions(c.text, "t/msg/Main", d, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
  }
}

TEST(MsgDefinitions, NamesRos2TypesAsRmwCycloneddsDoes) {
  EXPECT_EQ(bag::rosTypeOf("quibolink::msg::dds_::RobotState_"), "quibolink/msg/RobotState");
  EXPECT_EQ(bag::rosTypeOf("quibolink::msg::dds_::Station_"), "quibolink/msg/Station");
  EXPECT_EQ(bag::shortTypeName("pkg/msg/Type"), "pkg/Type");
  EXPECT_EQ(bag::shortTypeName("pkg/Type"), "pkg/Type");
}

// Read in binary so that the comparison is byte for byte. A file that cannot be opened gives an
// empty string and no error of its own; it shows up as a mismatch in the caller.
std::string fileText(const std::string &name) {
  std::ifstream in(std::string(QUIBO_BUS_MSG_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The schema of a type that holds another: its .msg text, then the other's
// after its two-line delimiter.
TEST(Schemas, AreTheMsgFilesWithTheTypesTheyHold) {
  std::string text, error;
  ASSERT_TRUE(bag::schemaTextOf("quibolink/msg/Station", text, error)) << error;
  // The delimiter is appended with no newline before it, so it stands on its own line only if
  // Station.msg ends with one.
  EXPECT_EQ(text, fileText("Station.msg") + std::string(80, '=') +
                      "\nMSG: quibolink/RobotConflict\n" + fileText("RobotConflict.msg"));
  // text still holds Station's schema here, so the equality below also requires schemaTextOf to
  // replace its output and not append to it.
  ASSERT_TRUE(bag::schemaTextOf("quibolink/msg/RobotState", text, error)) << error;
  EXPECT_EQ(text, fileText("RobotState.msg"));
  EXPECT_FALSE(bag::schemaTextOf("quibolink/msg/Nothing", text, error));
  EXPECT_NE(error.find("no .msg file for quibolink/msg/Nothing"), std::string::npos) << error;
}

// Every topic quibobus has, new ones too, has a schema that reads back.
TEST(Schemas, EveryBusTopicHasOneThatParses) {
  bustest::useLoopbackBus();
  std::string error;
  auto participant = bus::Participant::join(error);
  ASSERT_TRUE(participant) << error;
  const std::vector<bag::BusTopic> topics = bag::busTopics();
  // A lower bound, so that new topics need no change here while an empty list cannot let the loop
  // pass without checking anything.
  EXPECT_GE(topics.size(), 5u);
  for (const bag::BusTopic &t : topics) {
    SCOPED_TRACE(t.ddsName);
    EXPECT_EQ("rt" + t.rosName, t.ddsName);
    bag::TopicType type;
    // Fatal, because the checks below need the type; the trace above names the topic that stopped
    // the test.
    ASSERT_TRUE(
        bag::typeOfTopic(quibobus_create_topic(participant->handle(), t.topic), type, error))
        << error;
    bag::Definitions d;
    std::vector<std::string> columns;
    EXPECT_TRUE(bag::parseDefinitions(type.schemaText, type.rosType, d, error)) << error;
    EXPECT_TRUE(bag::columnsOf(d, columns, error)) << error;
  }
}

// kOuter's message: a=-2, s="abc", flag, big=-5, f={7,8}, q={-1,5},
// inner={{false,"x"}}, d=0.5; each value at its alignment counted from the
// end of the 4-byte encapsulation header.
const std::vector<uint8_t> kLittle{
    0x00, 0x01, 0x00, 0x00,                          // XCDR1, little-endian
    0xFE, 0xFF, 0xFF, 0xFF,                          // 0: a
    0x04, 0x00, 0x00, 0x00, 'a',  'b',  'c',  0x00,  // 4: s, its length with the NUL
    0x01,                                            // 12: flag
    0x00, 0x00, 0x00,                                // to 16
    0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 16: big
    0x07, 0x08,                                      // 24: f
    0x00, 0x00,                                      // to 28
    0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x05, 0x00,  // 28: q's length, its two
    0x01, 0x00, 0x00, 0x00,                          // 36: inner's length
    0x00,                                            // 40: inner[0].b
    0x00, 0x00, 0x00,                                // to 44
    0x02, 0x00, 0x00, 0x00, 'x',  0x00,              // 44: inner[0].name
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // to 56
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F,  // 56: d
};
// The same values at the same offsets as kLittle. Only the bytes within each number are reversed:
// a=-2 is FE FF FF FF there and FF FF FF FE here, while characters, bools and the uint8 pair keep
// their order. The second header byte, 0 here and 1 there, tells the decoder which order to use.
const std::vector<uint8_t> kBig{
    0x00, 0x00, 0x00, 0x00,                          // XCDR1, big-endian
    0xFF, 0xFF, 0xFF, 0xFE,                          //
    0x00, 0x00, 0x00, 0x04, 'a',  'b',  'c',  0x00,  //
    0x01, 0x00, 0x00, 0x00,                          //
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB,  //
    0x07, 0x08, 0x00, 0x00,                          //
    0x00, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0x00, 0x05,  //
    0x00, 0x00, 0x00, 0x01,                          //
    0x00, 0x00, 0x00, 0x00,                          //
    0x00, 0x00, 0x00, 0x02, 'x',  0x00,              //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              //
    0x3F, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
};

TEST(CdrCells, ColumnsNameEveryFieldOfFixedSizeAndEachSequence) {
  std::vector<std::string> columns;
  std::string error;
  ASSERT_TRUE(bag::columnsOf(outer(), columns, error)) << error;
  // Eight fields make nine columns: f has a length fixed by its type and gets a column per
  // element, while q and inner vary from message to message and get one each.
  EXPECT_EQ(columns,
            (std::vector<std::string>{"a", "s", "flag", "big", "f[0]", "f[1]", "q", "inner", "d"}));
}

TEST(CdrCells, DecodeAMessageWrittenByHandInEitherByteOrder) {
  // One text per column, in the order of columnsOf. A sequence becomes JSON in a single cell.
  const std::vector<std::string> expected{
      "-2", "abc", "true", "-5", "7", "8", "[-1,5]", R"([{"b":false,"name":"x"}])", "0.5"};
  for (const auto *bytes : {&kLittle, &kBig}) {
    std::vector<bag::Cell> cells;
    std::string error;
    ASSERT_TRUE(bag::decodeCells(outer(), *bytes, cells, error)) << error;
    std::vector<std::string> texts;
    for (const bag::Cell &c : cells) texts.push_back(c.text);
    EXPECT_EQ(texts, expected);
    // The text alone cannot tell a string from a number, so each cell carries that itself: s is a
    // string, a is not.
    EXPECT_TRUE(cells[1].fromString);
    EXPECT_FALSE(cells[0].fromString);
  }
}

TEST(CdrCells, RefuseWhatIsNoMessageOfTheType) {
  // Overwrites bytes in a copy of kLittle without changing its size, so at plus the new bytes must
  // fit. The position counts from the start of the buffer, hence the 4 added below to the offsets
  // noted in kLittle.
  const auto changed = [](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> b = kLittle;
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  // A q of four elements would still fit: it would end at 40, inner would read as empty and d
  // would be taken from 48. Only the bound of 3 makes that message wrong. The cut within s leaves
  // two of the four bytes of its length. The oversized counts, 2147483647 for s and 4294967295 for
  // inner, stand in a message of 68 bytes.
  const struct {
    const char *what;
    std::vector<uint8_t> bytes;
    const char *error;
  } cases[] = {
      {"cut within d", std::vector<uint8_t>(kLittle.begin(), kLittle.end() - 3), "ends too soon"},
      {"cut within s", std::vector<uint8_t>(kLittle.begin(), kLittle.begin() + 10),
       "ends too soon"},
      {"q longer than its bound", changed(4 + 28, {0x04}), "ends too soon"},
      {"a string longer than the message", changed(4 + 4, {0xFF, 0xFF, 0xFF, 0x7F}),
       "ends too soon"},
      {"inner longer than the message", changed(4 + 36, {0xFF, 0xFF, 0xFF, 0xFF}), "ends too soon"},
      {"XCDR2", changed(0, {0x00, 0x07}), "encapsulation 0x0007 is not XCDR1"},
      {"no header", {0x00}, "encapsulation"},
  };
  for (const auto &c : cases) {
    std::vector<bag::Cell> cells;
    std::string error;
    EXPECT_FALSE(bag::decodeCells(outer(), c.bytes, cells, error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

TEST(CdrCells, ATypeThatHoldsItselfIsRefusedNotFollowedForever) {
  bag::Definitions d;
  std::string error;
  // Parsing succeeds, as t/Loop is defined; it is the walk through the fields in columnsOf that
  // meets the depth limit.
  ASSERT_TRUE(bag::parseDefinitions("int32 a\nLoop next\n", "t/msg/Loop", d, error)) << error;
  std::vector<std::string> columns;
  EXPECT_FALSE(bag::columnsOf(d, columns, error));
  EXPECT_NE(error.find("nested deeper than 32"), std::string::npos) << error;
}

}  // namespace
