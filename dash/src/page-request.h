// What the page may ask of quibodash over its WebSocket: small JSON objects,
// checked field by field before anything acts on them.
//
//   {"type":"watch","address":101}          live plots of one robot (null: none)
//   {"type":"watch","addresses":[101,102]}  plots of up to kMaxWatched robots, compared
//   {"type":"stop","address":101}           hold the robot at wheels 0 until released
//   {"type":"stop-all"}                     hold every robot shown
//   {"type":"release","address":101}        release the robot's hold
//   {"type":"release-all"}                  release every robot shown
//   {"type":"map","on":true}                the robots' odometry in the updates, for the map
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dash {

// A message longer than this is refused before it is parsed (and the
// connection closed): the page never sends more than a few dozen bytes.
inline constexpr size_t kMaxPageMessageBytes = 1024;
inline constexpr int kMaxAddress = 65535;  // the radio carries 16 bits
inline constexpr size_t kMaxWatched = 6;   // robots on the plots at once

struct PageRequest {
  enum class Kind { kWatch, kStop, kStopAll, kRelease, kReleaseAll, kMap };
  Kind kind = Kind::kWatch;
  int address = 0;             // kStop, kRelease: the robot
  std::vector<int> addresses;  // kWatch: the robots, none for no plots
  bool on = false;             // kMap
  bool isCommand() const {
    return kind == Kind::kStop || kind == Kind::kStopAll || kind == Kind::kRelease ||
           kind == Kind::kReleaseAll;
  }
};

// False, with why in error, for anything but one of the messages above.
bool parsePageRequest(std::string_view text, PageRequest &request, std::string &error);

}  // namespace dash
