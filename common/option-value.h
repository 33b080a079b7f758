// One option's value on a program's command line, as quibobag and quibodash
// read theirs: "NAME VALUE", or "NAME=VALUE" for a long name (--name).
#pragma once

#include <string>
#include <string_view>

namespace quibo {

// Whether argv[i] is the option `name`; if so, value is its value and i has
// moved past what it took. False also when its value is missing (error then
// says so).
inline bool optionValue(int argc, const char *const *argv, int &i, std::string_view name,
                        std::string_view &value, std::string &error) {
  const std::string_view arg = argv[i];
  if (arg == name) {
    if (i + 1 >= argc) {
      error = std::string(name) + ": a value is missing";
      return false;
    }
    value = argv[++i];
    return true;
  }
  if (name.starts_with("--") && arg.starts_with(std::string(name) + "=")) {
    value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace quibo
