// docs/protocol.md and the decoder's list of report fields say the same.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "reply-fields.h"

namespace {

using Row = std::tuple<int, int, std::string, std::string>;  // type, offset, encoding, field

// The names are compared as text with the document and the dissector, so they must be spelled
// exactly as there. An encoding without a case turns up as "?" in the comparison.
std::string encodingName(Encoding e) {
  switch (e) {
    case Encoding::kInt16:
      return "int16";
    case Encoding::kInt16Tenths:
      return "int16/10";
    case Encoding::kInt32:
      return "int32";
    case Encoding::kByte:
      return "byte";
  }
  return "?";
}

// The array is indexed by the number of the TableField enumerator, so its order must follow the
// enum. Only the four per-sensor fields get an index: proxValue[0], but plain accX.
std::string fieldName(const ReplyField &f) {
  static const char *const names[] = {
      "proxValue", "proxAmbientValue", "groundValue",  "groundAmbientValue", "accX",     "accY",
      "accZ",      "batteryAdc",       "flagsRX",      "tvRemote",           "selector", "robTheta",
      "robXPos",   "robYPos",          "leftMotSteps", "rightMotSteps"};
  const std::string name = names[static_cast<int>(f.field)];
  const bool perSensor = f.field == TableField::kProximity ||
                         f.field == TableField::kProximityAmbient ||
                         f.field == TableField::kGround || f.field == TableField::kGroundAmbient;
  return perSensor ? name + "[" + std::to_string(f.element) + "]" : name;
}

// A table row "| 3 | 1 | int16 | proxValue[0] |", or nothing for any other line.
std::optional<Row> parseRow(const std::string &line) {
  std::vector<std::string> cells;
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, '|');) {
    const size_t from = cell.find_first_not_of(' ');
    cells.push_back(
        from == std::string::npos ? "" : cell.substr(from, cell.find_last_not_of(' ') - from + 1));
  }
  // The text before the first bar makes an empty cell and nothing follows the last one, so a row
  // of four columns splits into five cells.
  if (cells.size() != 5 || !cells[0].empty()) return std::nullopt;
  // Heading and dashed rows fail the digit checks, which also keep std::stoi from being given text
  // without digits.
  if (cells[1].empty() || cells[1].find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  if (cells[2].empty() || cells[2].find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return Row{std::stoi(cells[1]), std::stoi(cells[2]), cells[3], cells[4]};
}

std::set<Row> documentedRows() {
  std::ifstream doc(QUIBO_PROTOCOL_DOC);
  EXPECT_TRUE(doc) << QUIBO_PROTOCOL_DOC;
  std::set<Row> documented;
  bool inSection = false;
  for (std::string line; std::getline(doc, line);) {
    // Only a level-two heading opens or closes the section; a line starting with "###" leaves it
    // as it is. If the heading is renamed, the set stays empty and the size check fails.
    if (line.rfind("## ", 0) == 0) inSection = line == "## Report fields";
    if (!inSection) continue;
    if (const auto row = parseRow(line)) documented.insert(*row);
  }
  return documented;
}

std::set<Row> decodedRows() {
  std::set<Row> decoded;
  for (const ReplyField &f : kReplyFields) {
    decoded.emplace(f.type, f.offset, encodingName(f.encoding), fieldName(f));
  }
  return decoded;
}

// The rows of the dissector's REPLY_FIELDS, e.g. {3, 1, "int16", "proxValue[0]"},
// and how many lines of the table there were.
std::set<Row> dissectorRows(size_t &lines) {
  std::ifstream lua(QUIBO_DISSECTOR);
  EXPECT_TRUE(lua) << QUIBO_DISSECTOR;
  const std::regex row(R"re(^\s*\{(\d+), (\d+), "([^"]+)", "([^"]+)"\},\s*$)re");
  std::set<Row> rows;
  lines = 0;
  bool inTable = false;
  for (std::string line; std::getline(lua, line);) {
    if (line.rfind("local REPLY_FIELDS = {", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (line == "}") break;
    // Counted before matching and apart from the set, so that a line that is no row, or one that
    // repeats another, still shows in the count.
    ++lines;
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, row)) << "not a row: " << line;
    // Without a match there are no groups to convert.
    if (m.empty()) continue;
    rows.emplace(std::stoi(m[1]), std::stoi(m[2]), m[3], m[4]);
  }
  return rows;
}

TEST(ProtocolDoc, ReportFieldsTableMatchesTheDecoder) {
  const std::set<Row> documented = documentedRows();
  // The decoder's list is counted as it stands, before decodedRows() puts it in a set, so an entry
  // listed twice fails here even if the sets are equal.
  EXPECT_EQ(documented.size(), std::size(kReplyFields)) << "one row per field";
  EXPECT_EQ(documented, decodedRows());
}

// tools/wireshark/quibolink.lua decodes the report fields from a copy of the
// same list.
TEST(ProtocolDoc, TheWiresharkDissectorsReportFieldsAreTheDecodersAndTheDocs) {
  size_t lines = 0;
  const std::set<Row> dissected = dissectorRows(lines);
  EXPECT_EQ(lines, std::size(kReplyFields)) << "one row per field";
  EXPECT_EQ(dissected, decodedRows());
  EXPECT_EQ(dissected, documentedRows());
}

}  // namespace
