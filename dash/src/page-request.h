// What the page may ask of quibodash over its WebSocket: small JSON objects,
// checked field by field before anything acts on them.
//
//   {"type":"watch","address":101}   live plots of one robot (null: none)
//   {"type":"stop","address":101}    wheel speeds 0 for one robot
//   {"type":"stop-all"}              wheel speeds 0 for every robot shown
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dash {

// A message longer than this is refused before it is parsed (and the
// connection closed): the page never sends more than a few dozen bytes.
inline constexpr size_t kMaxPageMessageBytes = 1024;
inline constexpr int kMaxAddress = 65535;  // the radio carries 16 bits

struct PageRequest {
  enum class Kind { kWatch, kStop, kStopAll };
  Kind kind = Kind::kWatch;
  int address = 0;  // kWatch: 0 for none; kStop: the robot
  bool isCommand() const { return kind != Kind::kWatch; }
};

// False, with why in error, for anything but one of the messages above.
bool parsePageRequest(std::string_view text, PageRequest &request, std::string &error);

}  // namespace dash
