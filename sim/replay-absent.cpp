// A build without libpcap (the Windows cross build) replays nothing.
#include "replay.h"

namespace sim {

std::unique_ptr<Replay> openReplay(const std::string &, int, std::string &error) {
  error = "this build of the simulator cannot replay (built without libpcap)";
  return nullptr;
}

}  // namespace sim
