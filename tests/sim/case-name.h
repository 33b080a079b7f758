// Names for the cases of a table of test cases, as ctest lists them: letters
// and digits of a text, each run of anything else one underscore.
#pragma once

#include <cctype>
#include <string>

namespace simtest {

inline std::string caseName(const std::string &text) {
  std::string name;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "empty" : name;
}

// A number as a name's part: -135 as "minus135".
inline std::string numberName(double v) {
  const long whole = static_cast<long>(v);
  return whole < 0 ? "minus" + std::to_string(-whole) : std::to_string(whole);
}

}  // namespace simtest
