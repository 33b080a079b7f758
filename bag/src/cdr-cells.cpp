// The walk over a type's fields that names the columns and, given the
// message's bytes, fills them.
#include "cdr-cells.h"

#include <bit>
#include <charconv>
#include <cstring>

namespace bag {

namespace {

// Names the columns of a message type and decodes CDR messages into matching cells, both with one
// walk over the type's fields. columnsOf runs Walk without an input and decodeCells runs it with a
// CdrInput, so cell i belongs to column i. Nested types and fixed arrays recurse through fields
// and element into cells of their own, while a sequence goes through jsonArray and jsonValue into
// one cell. CdrInput reads strictly forward and stays failed after its first bad read, and Walk
// turns that into a reason in error.
constexpr int kMaxNesting = 32;  // a schema that nests deeper is taken for a loop
constexpr size_t kEncapsulationBytes = 4;

// Reads primitives at CDR's alignment (each to its own size, counted from
// the end of the encapsulation header); a read past the end fails them all.
class CdrInput {
 public:
  // Bytes are swapped only when the message's byte order differs from this machine's.
  CdrInput(std::span<const uint8_t> data, bool bigEndian)
      : data_(data), swap_(bigEndian != (std::endian::native == std::endian::big)) {}

  bool ok() const { return ok_; }
  size_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }

  // Takes sizes 1, 2, 4 and 8 and returns the raw bits, zero-extended. A failed read returns 0, so
  // the caller has to look at ok() to tell it from a real 0.
  uint64_t unsignedOf(int size) {
    align(size);
    if (!ok_ || static_cast<size_t>(size) > remaining()) {
      ok_ = false;
      return 0;
    }
    uint8_t bytes[8];
    std::memcpy(bytes, data_.data() + pos_, size);
    if (swap_) {
      // Swaps from both ends inwards: with 4 bytes, 0 with 3 and 1 with 2. A single byte stays as
      // it is.
      for (int i = 0; i < size / 2; ++i) std::swap(bytes[i], bytes[size - 1 - i]);
    }
    pos_ += size;
    uint64_t v = 0;
    if (size == 1) v = bytes[0];
    if (size == 2) v = load<uint16_t>(bytes);
    if (size == 4) v = load<uint32_t>(bytes);
    if (size == 8) v = load<uint64_t>(bytes);
    return v;
  }

  // The length is checked against the bytes left before any character is touched, so an overlong
  // one fails instead of reading beyond the message. A length of 0 gives an empty string.
  bool string(std::string &out) {
    const uint32_t length = static_cast<uint32_t>(unsignedOf(4));
    if (!ok_ || length > remaining()) {
      ok_ = false;
      return false;
    }
    const auto *chars = reinterpret_cast<const char *>(data_.data() + pos_);
    pos_ += length;
    // The length counts the terminating NUL.
    out.assign(chars, length > 0 && chars[length - 1] == '\0' ? length - 1 : length);
    return true;
  }

  void fail() { ok_ = false; }

 private:
  template <class T>
  static uint64_t load(const uint8_t *bytes) {
    T v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
  // Example: after one byte pos_ is 5, and a 4-byte read finds (5 - 4) % 4 = 1, skips 3 and starts
  // at 8, which is offset 4 behind the header.
  void align(int size) {
    const size_t misalign = (pos_ - kEncapsulationBytes) % static_cast<size_t>(size);
    if (misalign != 0) pos_ += static_cast<size_t>(size) - misalign;
    if (pos_ > data_.size()) ok_ = false;
  }

  std::span<const uint8_t> data_;
  size_t pos_ = kEncapsulationBytes;
  bool swap_;
  bool ok_ = true;
};

// The shortest text that reads back as the same value. T matters: the float 0.1 gives "0.1", but
// widened to double first it would give "0.10000000149011612".
template <class T>
std::string shortest(T v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

// A primitive's value as text; strings as they came.
bool primitiveText(const std::string &type, CdrInput &in, std::string &text) {
  if (type == "string") return in.string(text);
  if (type == "wstring") {
    // Failing the input as well keeps later fields from being read at a position that is no longer
    // known.
    in.fail();
    return false;
  }
  const int size = primitiveSize(type);
  const uint64_t bits = in.unsignedOf(size);
  if (type == "bool") {
    text = bits ? "true" : "false";
  } else if (type == "float32") {
    text = shortest(std::bit_cast<float>(static_cast<uint32_t>(bits)));
  } else if (type == "float64") {
    text = shortest(std::bit_cast<double>(bits));
  } else if (type.starts_with("int")) {
    // Sign-extended from its width.
    const int shift = 64 - 8 * size;
    // An int8 of 0xFF has shift 56: moved up, its top bit becomes the sign, and the arithmetic
    // shift back gives -1 instead of 255.
    text = std::to_string(static_cast<int64_t>(bits << shift) >> shift);
  } else {
    text = std::to_string(bits);
  }
  // After a failed read text holds a plausible "0" or "false", so only this result tells that it
  // is no value.
  return in.ok();
}

void appendJsonString(std::string &out, const std::string &s) {
  out.push_back('"');
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// A null in_ means that names are wanted: out_ then receives column names in Cell::text, otherwise
// values. Whatever adds a cell in one mode has to add one in the other, or columns and cells drift
// apart.
class Walk {
 public:
  Walk(const Definitions &definitions, CdrInput *in, std::vector<Cell> &out, std::string &error)
      : definitions_(definitions), in_(in), out_(out), error_(error) {}

  // The fields of definition, as cells (with in) or as column names.
  bool fields(const MessageDefinition &definition, const std::string &prefix, int depth) {
    // A type that holds itself would recurse without end; depth grows by one for each nested type
    // entered.
    if (depth > kMaxNesting) return fail("types nested deeper than 32: a loop?");
    for (const Field &f : definition.fields) {
      const std::string name = prefix + f.name;
      switch (f.type.array) {
        case ArrayKind::kNone:
          if (!element(f.type, name, depth)) return false;
          break;
        case ArrayKind::kFixed:
          // Each element adds its own cells, so an array of 2 nested types with fields x and y
          // makes four columns, from name[0].x to name[1].y.
          for (uint32_t i = 0; i < f.type.length; ++i) {
            if (!element(f.type, name + "[" + std::to_string(i) + "]", depth)) return false;
          }
          break;
        case ArrayKind::kBounded:
        case ArrayKind::kUnbounded: {
          // The number of elements varies by message, so a sequence takes one column whatever its
          // length.
          Cell cell{in_ ? std::string() : name};
          if (in_ && !jsonArray(f.type, sequenceLength(f.type), cell.text, depth)) return false;
          out_.push_back(std::move(cell));
          break;
        }
      }
    }
    return true;
  }

 private:
  // Keeps the first reason, which comes from the innermost call; the callers above only pass false
  // on.
  bool fail(const std::string &why) {
    if (error_.empty()) error_ = why;
    return false;
  }

  const MessageDefinition *definitionOf(const FieldType &type) {
    const MessageDefinition *d = definitions_.find(type.name);
    if (!d) fail("no definition of " + type.name);
    return d;
  }

  // Reads the element count. One over the bound or over the bytes left fails the input, which
  // keeps a huge count from driving the loop in jsonArray.
  uint32_t sequenceLength(const FieldType &type) {
    const uint32_t n = static_cast<uint32_t>(in_->unsignedOf(4));
    // Every element takes a byte at least.
    if ((type.array == ArrayKind::kBounded && n > type.length) || n > in_->remaining()) in_->fail();
    return in_->ok() ? n : 0;
  }

  // A nested type adds no cell itself, only a prefix for its fields: "stamp" becomes "stamp." and
  // then "stamp.sec".
  bool element(const FieldType &type, const std::string &name, int depth) {
    if (!type.primitive) {
      const MessageDefinition *d = definitionOf(type);
      return d && fields(*d, name + ".", depth + 1);
    }
    Cell cell{name, type.name == "string"};
    if (in_) {
      cell.text.clear();
      if (!primitiveText(type.name, *in_, cell.text)) return fail(failureOf(type));
    }
    out_.push_back(std::move(cell));
    return true;
  }

  std::string failureOf(const FieldType &type) const {
    return type.name == "wstring" ? "wstring fields are not read" : "the message ends too soon";
  }

  bool jsonArray(const FieldType &type, uint32_t n, std::string &json, int depth) {
    // A refused sequence length arrives here as 0 and would otherwise pass for an empty list.
    if (!in_->ok()) return fail("the message ends too soon");
    json.push_back('[');
    for (uint32_t i = 0; i < n; ++i) {
      if (i > 0) json.push_back(',');
      if (!jsonValue(type, json, depth)) return false;
    }
    json.push_back(']');
    return true;
  }

  bool jsonValue(const FieldType &type, std::string &json, int depth) {
    if (type.primitive) {
      std::string text;
      if (!primitiveText(type.name, *in_, text)) return fail(failureOf(type));
      if (type.name == "string") {
        appendJsonString(json, text);
      } else {
        // JSON has no NaN nor infinity.
        json += text == "nan" || text == "-nan" || text == "inf" || text == "-inf" ? "null" : text;
      }
      return true;
    }
    // Objects inside a sequence do not go through fields, so the nesting limit is checked here
    // too.
    if (depth > kMaxNesting) return fail("types nested deeper than 32: a loop?");
    const MessageDefinition *d = definitionOf(type);
    if (!d) return false;
    json.push_back('{');
    for (size_t k = 0; k < d->fields.size(); ++k) {
      const Field &f = d->fields[k];
      if (k > 0) json.push_back(',');
      appendJsonString(json, f.name);
      json.push_back(':');
      // The element's type without its array kind, for one value at a time; sequenceLength still
      // gets f.type, as it needs the kind and the bound.
      FieldType one = f.type;
      one.array = ArrayKind::kNone;
      if (f.type.array == ArrayKind::kNone) {
        if (!jsonValue(one, json, depth + 1)) return false;
      } else {
        const uint32_t n =
            f.type.array == ArrayKind::kFixed ? f.type.length : sequenceLength(f.type);
        if (!jsonArray(one, n, json, depth + 1)) return false;
      }
    }
    json.push_back('}');
    return true;
  }

  const Definitions &definitions_;
  CdrInput *in_;
  std::vector<Cell> &out_;
  std::string &error_;
};

}  // namespace

bool columnsOf(const Definitions &definitions, std::vector<std::string> &columns,
               std::string &error) {
  std::vector<Cell> names;
  error.clear();
  if (definitions.types.empty()) {
    error = "no message type";
    return false;
  }
  Walk walk(definitions, nullptr, names, error);
  // columns is replaced only after the whole walk succeeded.
  if (!walk.fields(definitions.types.front(), "", 0)) return false;
  columns.clear();
  for (Cell &c : names) columns.push_back(std::move(c.text));
  return true;
}

// On failure cells may hold the fields decoded before the fault, so they are of use only when this
// returns true.
bool decodeCells(const Definitions &definitions, std::span<const uint8_t> message,
                 std::vector<Cell> &cells, std::string &error) {
  cells.clear();
  error.clear();
  if (definitions.types.empty()) {
    error = "no message type";
    return false;
  }
  // Accepts the headers 0x0000 and 0x0001 only, big-endian and little-endian.
  if (message.size() < kEncapsulationBytes || message[0] != 0 || message[1] > 1) {
    char kind[16] = "none";
    if (message.size() >= 2) std::snprintf(kind, sizeof kind, "0x%02x%02x", message[0], message[1]);
    error = std::string("encapsulation ") + kind + " is not XCDR1";
    return false;
  }
  CdrInput in(message, message[1] == 0);
  Walk walk(definitions, &in, cells, error);
  return walk.fields(definitions.types.front(), "", 0);
}

}  // namespace bag
