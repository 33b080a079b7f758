// Strict parsing of the numbers and lists in the simulator's settings and
// scene files: the whole text must be the number, with no surprises.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sim {

std::string_view trim(std::string_view s);
// Pieces between separators, each trimmed; empty pieces are kept.
std::vector<std::string_view> split(std::string_view s, char separator);
// Pieces between runs of blanks (spaces and tabs).
std::vector<std::string_view> words(std::string_view s);

// A finite decimal number within [lo, hi].
std::optional<double> parseNumber(std::string_view s, double lo, double hi);
// A whole number within [0, hi], decimal or with 0x in hex.
std::optional<uint64_t> parseWhole(std::string_view s, uint64_t hi);
// A robot address as the radio carries it: 0..65535.
std::optional<uint16_t> parseAddress(std::string_view s);

}  // namespace sim
