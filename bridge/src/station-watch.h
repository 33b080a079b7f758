// The live stations on the bus, as this bridge sees them for as long as it
// runs: each writer's latest well-formed Station sample, until that writer
// goes (deleted, or past its liveliness lease), with its start on this
// bridge's monotonic clock and its participant's GUID.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "claim.h"
#include "leaving-writers.h"
#include "quibobus.h"

namespace bridge {

class StationWatch {
 public:
  // own: this bridge's own station writer, whose samples are left out.
  StationWatch(dds_entity_t reader, QuiboBusWriterWatch *writers, dds_instance_handle_t own);

  // Takes what came since the last call, at nowUs on the monotonic clock;
  // true when the picture changed.
  bool update(uint64_t nowUs);
  std::vector<StationClaim> live() const;
  // After a stall of this bridge: stations that seem to leave before untilUs
  // are gone only if they stay gone until then.
  void holdGoneUntil(uint64_t untilUs) { leaving_.holdUntil(untilUs); }

 private:
  dds_entity_t reader_;
  QuiboBusWriterWatch *writers_;
  dds_instance_handle_t own_;
  std::map<dds_instance_handle_t, StationClaim> stations_;
  std::map<dds_instance_handle_t, std::array<uint8_t, 16>> guids_;  // of writers matched so far
  LeavingWriters leaving_{LeavingWriters::Silent::kGone};
};

// Why a Station sample cannot be taken at its word ("" when it can): a name
// or host that is not one, a robot address out of range or listed twice, no
// start time.
std::string malformedStation(const QuiboBusStation &station);

}  // namespace bridge
