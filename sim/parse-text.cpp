// Strict number and list parsing.
#include "parse-text.h"

#include <charconv>
#include <cmath>

namespace sim {

// Cuts text into views and turns text into numbers, refusing leftover characters. The views point
// into the caller's text, which must outlive them. Both number parsers trim first, and
// parseAddress narrows what parseWhole accepts.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const size_t at = s.find(separator);
    pieces.push_back(trim(s.substr(0, at)));
    if (at == std::string_view::npos) return pieces;
    // Drops the piece and its separator, so "a,,b" gives "a", "", "b", and empty text gives one
    // empty piece.
    s.remove_prefix(at + 1);
  }
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::optional<double> parseNumber(std::string_view s, double lo, double hi) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  // from_chars takes no plus sign, so one is dropped here.
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] =
      std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  // "1e3" stops at the e in fixed format and fails the end check; "inf" parses and needs the
  // isfinite check.
  if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

std::optional<uint64_t> parseWhole(std::string_view s, uint64_t hi) {
  s = trim(s);
  int base = 10;
  // A bare "0x" stays decimal and fails at the x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  // Tested after the prefix is gone, so "0x-1" is refused like "-1".
  if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc{} || end != s.data() + s.size() || v > hi) return std::nullopt;
  return v;
}

std::optional<uint16_t> parseAddress(std::string_view s) {
  const auto v = parseWhole(s, 0xFFFF);
  if (!v) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

}  // namespace sim
