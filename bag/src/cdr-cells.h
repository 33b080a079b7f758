// One CDR-encoded message as the cells of a CSV row, read by its ROS 2
// message definition alone: XCDR1 in either byte order after its 4-byte
// encapsulation header (as ROS 2 and Cyclone DDS write final types). Every
// field of fixed size has a column of its own ("proximity[0]",
// "stamp.sec"); a sequence has one, with its elements as JSON.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "msg-definitions.h"

namespace bag {

struct Cell {
  std::string text;
  bool fromString = false;  // the value of a string field, as sent
};

// The column names of the main type of definitions, in the order of the cells.
bool columnsOf(const Definitions &definitions, std::vector<std::string> &columns,
               std::string &error);

// Decodes message; false with why in error when it is not one of the type.
bool decodeCells(const Definitions &definitions, std::span<const uint8_t> message,
                 std::vector<Cell> &cells, std::string &error);

}  // namespace bag
