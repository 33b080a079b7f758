// The .msg grammar as far as reading fields needs it: "TYPE NAME [DEFAULT]"
// lines, "TYPE NAME=VALUE" constants, '#' comments.
#include "msg-definitions.h"

#include <algorithm>
#include <charconv>

namespace bag {

namespace {

// Turns the text of message definitions into lists of typed fields, for one type or for a schema
// that holds several. parseDefinitions cuts a schema at its separator lines and hands each piece
// to parseMessage, which goes line by line and gives each field's type token to parseType. Names
// are brought to the "pkg/Type" form when read and again on lookup, so that they compare as plain
// strings. When parseMessage or parseDefinitions fails, error is set and out may be partly filled.
constexpr uint32_t kMaxFixedLength = 1 << 20;

// A carriage return counts as blank, so text with CRLF line ends reads like text with LF. The
// result points into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool isIdentifier(std::string_view s) {
  return !s.empty() && !(s[0] >= '0' && s[0] <= '9') && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The whole of s must be one number: "8x" stops short of the end, "-1" has no unsigned reading,
// and a value too large for uint32_t sets ec. Counts above 1048576 are refused too, for array
// lengths and string bounds alike. n may have changed even when this returns false.
bool parseCount(std::string_view s, uint32_t &n) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return ec == std::errc() && end == s.data() + s.size() && n <= kMaxFixedLength;
}

std::string_view packageOf(std::string_view typeName) {
  return typeName.substr(0, typeName.find('/'));
}

// "int32[8]", "string<=63", "RobotConflict[<=100]", "pkg/msg/Type[]".
bool parseType(std::string_view token, std::string_view package, FieldType &type) {
  // The array suffix comes off first because it is outermost: "string<=63[<=100]" sets kBounded
  // with length 100 and leaves "string<=63", which the string step below cuts to "string".
  if (token.ends_with(']')) {
    const size_t open = token.rfind('[');
    if (open == std::string_view::npos) return false;
    const std::string_view inside = token.substr(open + 1, token.size() - open - 2);
    if (inside.empty()) {
      type.array = ArrayKind::kUnbounded;
    } else if (inside.starts_with("<=")) {
      type.array = ArrayKind::kBounded;
      if (!parseCount(inside.substr(2), type.length)) return false;
    } else {
      type.array = ArrayKind::kFixed;
      if (!parseCount(inside, type.length) || type.length == 0) return false;
    }
    token = token.substr(0, open);
  }
  // A string's bound does not change how it is read.
  if (token.starts_with("string<=") || token.starts_with("wstring<=")) {
    // The bound must still be a valid count, but it is then dropped: type.length describes the
    // array only.
    uint32_t bound = 0;
    if (!parseCount(token.substr(token.find('=') + 1), bound)) return false;
    token = token.substr(0, token.find('<'));
  }
  // The test includes 0 because string and wstring have that size; with > 0 they would be taken
  // for message types.
  if (primitiveSize(token) >= 0) {
    type.name = std::string(token);
    type.primitive = true;
    return true;
  }
  type.primitive = false;
  const size_t slash = token.find('/');
  if (slash == std::string_view::npos) {
    if (!isIdentifier(token)) return false;
    // A bare name belongs to the package of the type that holds it: "Pose" inside "pkg/Path"
    // becomes "pkg/Pose".
    type.name = std::string(package) + "/" + std::string(token);
    return true;
  }
  type.name = shortTypeName(token);
  const size_t split = type.name.find('/');
  return isIdentifier(std::string_view(type.name).substr(0, split)) &&
         isIdentifier(std::string_view(type.name).substr(split + 1));
}

}  // namespace

int primitiveSize(std::string_view name) {
  static constexpr std::pair<std::string_view, int> kSizes[] = {
      {"bool", 1},  {"byte", 1},   {"char", 1},    {"int8", 1},   {"uint8", 1},
      {"int16", 2}, {"uint16", 2}, {"int32", 4},   {"uint32", 4}, {"float32", 4},
      {"int64", 8}, {"uint64", 8}, {"float64", 8}, {"string", 0}, {"wstring", 0},
  };
  for (const auto &[primitive, size] : kSizes) {
    if (name == primitive) return size;
  }
  return -1;
}

// In "pkg/msg/Type" the slashes are at 3 and 7, so "pkg" is joined to "/Type". With a single slash
// first equals last, and the name is returned as it is.
std::string shortTypeName(std::string_view name) {
  const size_t first = name.find('/');
  const size_t last = name.rfind('/');
  if (first == std::string_view::npos || first == last) return std::string(name);
  return std::string(name.substr(0, first)) + std::string(name.substr(last));
}

// The pointer leads into types, so adding or removing a definition can invalidate it.
const MessageDefinition *Definitions::find(std::string_view name) const {
  const std::string wanted = shortTypeName(name);
  for (const MessageDefinition &d : types) {
    if (d.name == wanted) return &d;
  }
  return nullptr;
}

bool parseMessage(std::string_view text, std::string_view name, MessageDefinition &out,
                  std::string &error) {
  out.name = shortTypeName(name);
  out.fields.clear();
  // A view into out.name, which therefore must not change until the last field is parsed.
  const std::string_view package = packageOf(out.name);
  int lineNumber = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline has to empty text explicitly: npos + 1 wraps to 0, and the
    // loop would read the same line forever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++lineNumber;
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find_first_of(" \t");
    const std::string_view typeToken = line.substr(0, space);
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view{} : trimmed(line.substr(space));
    // Stopping at '=' and '#' as well as at blanks splits "MAX=5" into "MAX" and "=5", and
    // "x#note" into "x" and "#note".
    const size_t nameEnd = rest.find_first_of(" \t=#");
    const std::string_view fieldName = rest.substr(0, nameEnd);
    const std::string_view after =
        nameEnd == std::string_view::npos ? std::string_view{} : trimmed(rest.substr(nameEnd));
    const auto fail = [&](const char *what) {
      error = out.name + " line " + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    if (!isIdentifier(fieldName)) return fail("not a field or a constant");
    // A default value has no '=' in front: "int32 x 5" leaves "5" in after, which is ignored, and
    // x is kept as a field.
    if (after.starts_with('=')) continue;  // a constant: not part of the data
    Field field;
    field.name = std::string(fieldName);
    if (!parseType(typeToken, package, field.type)) return fail("not a type");
    out.fields.push_back(std::move(field));
  }
  if (out.fields.empty()) {
    error = out.name + " has no fields";
    return false;
  }
  return true;
}

bool parseDefinitions(std::string_view text, std::string_view mainName, Definitions &out,
                      std::string &error) {
  out.types.clear();
  std::string name = shortTypeName(mainName);
  std::string body;
  // Parses the text gathered so far under the current name. The duplicate check comes before the
  // push, or the type would find itself.
  const auto finish = [&]() {
    MessageDefinition d;
    if (!parseMessage(body, name, d, error)) return false;
    if (out.find(d.name)) {
      error = "the schema defines " + d.name + " twice";
      return false;
    }
    out.types.push_back(std::move(d));
    body.clear();
    return true;
  };
  // A line of '=' alone ends a type's text; the line after it names the next.
  bool expectName = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const std::string_view line = trimmed(raw);
    if (expectName) {
      if (line.empty()) continue;
      if (!line.starts_with("MSG:")) {
        error = "a line of '=' not followed by the MSG: line of the next type";
        return false;
      }
      name = shortTypeName(trimmed(line.substr(4)));
      expectName = false;
    } else if (line.size() >= 3 && line.find_first_not_of('=') == std::string_view::npos) {
      if (!finish()) return false;
      expectName = true;
    } else {
      // Comments and blank lines are kept, so that the line numbers in parseMessage's errors count
      // from the start of this type's text.
      body.append(raw).push_back('\n');
    }
  }
  if (expectName) {
    error = "the schema ends after a line of '='";
    return false;
  }
  // No separator follows the last type, so it is finished here. An empty schema also gets this far
  // and fails for having no fields.
  if (!finish()) return false;
  // This waits until all types are read because a type may name one that is defined after it.
  for (const MessageDefinition &d : out.types) {
    for (const std::string &nested : nestedTypesOf(d)) {
      if (!out.find(nested)) {
        error = d.name + " holds " + nested + ", which the schema does not define";
        return false;
      }
    }
  }
  return true;
}

std::vector<std::string> nestedTypesOf(const MessageDefinition &definition) {
  std::vector<std::string> names;
  for (const Field &f : definition.fields) {
    if (!f.type.primitive && std::find(names.begin(), names.end(), f.type.name) == names.end()) {
      names.push_back(f.type.name);
    }
  }
  return names;
}

}  // namespace bag
