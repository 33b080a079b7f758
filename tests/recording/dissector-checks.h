// What a recording of the link must look like in tshark with the dissector,
// checked the same way for the emulated base station and the simulator: USB
// bulk traffic of 1915:0101, each command slot as the program set it, each
// reply slot as the library's own decoder reads its bytes, and the last
// report of every field as the library's getters return it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dissected.h"
#include "recorded-file.h"

namespace recordingtest {

// The file dissected, with a failure that says why when tshark cannot.
std::vector<dissected::Frame> dissectOrFail(const std::string &path);

// The first records describe device 1915:0101 on the device of the bulk
// records, and the dissector takes every bulk record with data.
void expectBulkTrafficOfTheBaseStation(const std::vector<dissected::Frame> &frames,
                                       const recorded::File &file);

// A robot's command as the program set it, and whether it sleeps.
struct SetCommand {
  int left, right, red, green, blue, smallLeds, flags1, flags2;
  bool asleep;
};
// Every command slot of every command packet: the robot's command for a
// robot in use, the all-zero entry (address 0) for the others. Returns how
// many slots were checked.
int expectCommandsAsSet(const std::vector<dissected::Frame> &frames,
                        const std::map<int, SetCommand> &commands);

// Every reply slot: its robot (the same slot of the exchange's command
// packet) and each field of its report as the library decodes the bytes.
// Returns how many fields were checked.
int expectRepliesDecodedAsTheLibraryDoes(const std::vector<dissected::Frame> &frames,
                                         const recorded::File &file);

// With the link stopped: for each robot, the last value the dissector showed
// of each field is what the getters return.
void expectLastReportsAreTheTables(const std::vector<dissected::Frame> &frames,
                                   const std::vector<int> &addresses);

}  // namespace recordingtest
