// docs/protocol.md and the decoder's list of report fields say the same.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "reply-fields.h"

namespace {

using Row = std::tuple<int, int, std::string, std::string>;  // type, offset, encoding, field

// The words must match the document's encoding column exactly. An encoding without a case here
// yields "?", which shows up as a mismatch in the comparison.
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

std::string fieldName(const ReplyField &f) {
  // Indexed by the numeric value of TableField, so the names must stay in the order of its
  // enumerators, and each new enumerator needs a name here.
  static const char *const names[] = {
      "proxValue", "proxAmbientValue", "groundValue",  "groundAmbientValue", "accX",     "accY",
      "accZ",      "batteryAdc",       "flagsRX",      "tvRemote",           "selector", "robTheta",
      "robXPos",   "robYPos",          "leftMotSteps", "rightMotSteps"};
  const std::string name = names[static_cast<int>(f.field)];
  // Only these four fields have several sensors per robot and carry an index, as in proxValue[0].
  // For the others the element is left out of the name.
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
  // A full row gives five cells: an empty one before the first bar, then the four columns. Nothing
  // follows the last bar, so it adds no cell.
  if (cells.size() != 5 || !cells[0].empty()) return std::nullopt;
  // Drops the heading row and the row of dashes, and keeps std::stoi below from throwing on text
  // that is not a number.
  if (cells[1].empty() || cells[1].find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  if (cells[2].empty() || cells[2].find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return Row{std::stoi(cells[1]), std::stoi(cells[2]), cells[3], cells[4]};
}

TEST(ProtocolDoc, ReportFieldsTableMatchesTheDecoder) {
  std::ifstream doc(QUIBO_PROTOCOL_DOC);
  ASSERT_TRUE(doc) << QUIBO_PROTOCOL_DOC;
  std::set<Row> documented;
  bool inSection = false;
  for (std::string line; std::getline(doc, line);) {
    // Each second-level heading switches the section on or off. Deeper headings start with "###"
    // and leave it as it is.
    if (line.rfind("## ", 0) == 0) inSection = line == "## Report fields";
    if (!inSection) continue;
    if (const auto row = parseRow(line)) documented.insert(*row);
  }
  std::set<Row> decoded;
  for (const ReplyField &f : kReplyFields) {
    decoded.emplace(f.type, f.offset, encodingName(f.encoding), fieldName(f));
  }
  // Sets merge equal rows, so comparing them alone would not notice two identical entries in
  // kReplyFields. The count does.
  EXPECT_EQ(documented.size(), std::size(kReplyFields)) << "one row per field";
  EXPECT_EQ(documented, decoded);
}

}  // namespace
