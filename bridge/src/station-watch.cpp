// Live stations, from the Station samples and their writers' comings and goings.
#include "station-watch.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "bridge-lines.h"
#include "options.h"
#include "take-samples.h"

namespace bridge {

namespace {

bool isName(const char *text) {
  const size_t n = strnlen(text, kMaxNameBytes + 1);
  return n >= 1 && n <= kMaxNameBytes &&
         std::all_of(text, text + n, [](char c) { return isStationNameChar(c); });
}

bool isHost(const char *text) {
  const size_t n = strnlen(text, kMaxNameBytes + 1);
  return n >= 1 && n <= kMaxNameBytes &&
         std::all_of(text, text + n, [](char c) { return c > ' ' && c < 127; });
}

}  // namespace

std::string malformedStation(const QuiboBusStation &s) {
  if (!isName(s.name)) return "its name is not a station name";
  if (!isHost(s.host)) return "its host name is not one";
  if (s.started_ns <= 0) return "it has no start time";
  std::set<int> seen;
  for (uint32_t i = 0; i < s.robots._length; ++i) {
    const int address = s.robots._buffer[i];
    if (address < 1 || address > kMaxAddress) return "a robot address is out of range";
    if (!seen.insert(address).second) return "a robot is listed twice";
  }
  return "";
}

StationWatch::StationWatch(dds_entity_t reader, QuiboBusWriterWatch *writers,
                           dds_instance_handle_t own)
    : reader_(reader), writers_(writers), own_(own) {}

bool StationWatch::update() {
  bool changed = false;
  bus::takeSamples<QuiboBusStation>(
      reader_, [&](const QuiboBusStation &s, const dds_sample_info_t &info) {
        if (!info.valid_data || info.publication_handle == own_) return;
        const std::string why = malformedStation(s);
        if (!why.empty()) {
          busLine("malformed station", "quibobridge: ignoring a Station sample: " + why);
          return;
        }
        stations_[info.publication_handle] = {
            s.name, s.host, s.started_ns, s.serving,
            std::vector<int>(s.robots._buffer, s.robots._buffer + s.robots._length)};
        changed = true;
      });
  // After the samples: a writer that wrote and then went is gone.
  QuiboBusWriterEvent events[64];
  int n = 0;
  while ((n = quibobus_take_writer_events(writers_, events, 64)) > 0) {
    for (int i = 0; i < n; ++i) {
      if (!events[i].alive) changed |= stations_.erase(events[i].writer) > 0;
    }
  }
  return changed;
}

std::vector<StationClaim> StationWatch::live() const {
  std::vector<StationClaim> claims;
  for (const auto &[handle, claim] : stations_) claims.push_back(claim);
  return claims;
}

}  // namespace bridge
