// ROS 2 message definitions as quibobag reads them: the fields of a message
// type and of the types it holds, from .msg text alone or in the ros2msg
// form of an MCAP schema (the main type first, then each type it holds after
// a line of '=' and "MSG: pkg/Type").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bag {

enum class ArrayKind { kNone, kFixed, kBounded, kUnbounded };

struct FieldType {
  std::string name;  // a primitive ("int32", "string") or a message type, "pkg/Type"
  bool primitive = true;
  ArrayKind array = ArrayKind::kNone;
  uint32_t length = 0;  // kFixed: the number of elements; kBounded: the most
};

struct Field {
  std::string name;
  FieldType type;
};

struct MessageDefinition {
  std::string name;           // "pkg/Type"
  std::vector<Field> fields;  // constants and comments left out
};

struct Definitions {
  std::vector<MessageDefinition> types;  // the main type first
  const MessageDefinition *find(std::string_view name) const;
};

// "pkg/msg/Type" and "pkg/Type" both as "pkg/Type".
std::string shortTypeName(std::string_view name);

// One .msg text of the type named name ("pkg/msg/Type" or "pkg/Type"); its
// fields' types without a package are the type's own package's.
bool parseMessage(std::string_view text, std::string_view name, MessageDefinition &out,
                  std::string &error);

// A ros2msg schema; every message type a field names must be among its
// definitions.
bool parseDefinitions(std::string_view text, std::string_view mainName, Definitions &out,
                      std::string &error);

// The message types that the fields of definition name, once each, in order.
std::vector<std::string> nestedTypesOf(const MessageDefinition &definition);

// The bytes a primitive takes in CDR; 0 for string and wstring, -1 for a
// name that is no primitive.
int primitiveSize(std::string_view name);

}  // namespace bag
