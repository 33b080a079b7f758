// Writing JSON text for the page: objects, arrays, numbers and escaped
// strings appended to one buffer, commas placed by the writer. Small and
// allocation-light, for the update that goes out ten times a second.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace dash {

class JsonText {
 public:
  explicit JsonText(std::string &out) : out_(out) {}

  JsonText &beginObject() { return open('{'); }
  JsonText &endObject() { return close('}'); }
  JsonText &beginArray() { return open('['); }
  JsonText &endArray() { return close(']'); }

  // The name of the next member of an object.
  JsonText &key(std::string_view name) {
    separate();
    string(name);
    out_ += ':';
    afterKey_ = true;
    return *this;
  }

  // One member of an object: its name and value.
  template <class Value>
  JsonText &member(std::string_view name, const Value &v) {
    return key(name).value(v);
  }

  JsonText &value(std::string_view text) {
    separate();
    string(text);
    return *this;
  }
  JsonText &value(const char *text) { return value(std::string_view(text)); }
  JsonText &value(bool b) {
    separate();
    out_ += b ? "true" : "false";
    return *this;
  }
  JsonText &value(int64_t n) {
    separate();
    char digits[24];
    const int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n));
    out_.append(digits, static_cast<size_t>(length));
    return *this;
  }
  JsonText &value(int n) { return value(static_cast<int64_t>(n)); }
  JsonText &value(uint64_t n) {
    separate();
    char digits[24];
    const int length =
        std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(n));
    out_.append(digits, static_cast<size_t>(length));
    return *this;
  }
  // A number with at most `decimals` digits after the point; JSON has no
  // NaN or infinity, so those are written as null.
  JsonText &value(double x, int decimals) {
    separate();
    if (!std::isfinite(x)) {
      out_ += "null";
      return *this;
    }
    char digits[48];
    const int length = std::snprintf(digits, sizeof digits, "%.*f", decimals, x);
    out_.append(digits, static_cast<size_t>(length));
    return *this;
  }
  // A value already written as JSON text (by another JsonText).
  JsonText &raw(std::string_view json) {
    separate();
    out_ += json;
    return *this;
  }
  JsonText &null() {
    separate();
    out_ += "null";
    return *this;
  }

 private:
  JsonText &open(char bracket) {
    separate();
    out_ += bracket;
    first_ = true;
    return *this;
  }
  JsonText &close(char bracket) {
    out_ += bracket;
    first_ = false;
    return *this;
  }
  void separate() {
    if (afterKey_) {
      afterKey_ = false;
    } else if (!first_) {
      out_ += ',';
    }
    first_ = false;
  }
  void string(std::string_view text) {
    out_ += '"';
    for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += c;
      } else if (u < 0x20 || u >= 0x7f) {
        // Bytes beyond ASCII are escaped one by one: names on the bus are
        // ASCII, and a stray byte from a peer must not make the text frame
        // invalid UTF-8, which would make the browser drop the connection.
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
        out_ += escaped;
      } else {
        out_ += c;
      }
    }
    out_ += '"';
  }

  std::string &out_;
  bool first_ = true;
  bool afterKey_ = false;
};

}  // namespace dash
