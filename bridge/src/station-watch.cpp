// Live stations, from the Station samples and their writers' comings and goings.
#include "station-watch.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "bridge-lines.h"
#include "options.h"
#include "take-samples.h"

namespace bridge {

namespace {

// A longer run than this (ten years) is a sample that no station sends.
constexpr uint64_t kMaxAgeUs = uint64_t{10} * 365 * 24 * 3600 * 1000 * 1000;

// Keeps one claim for each foreign station writer, replaced by its newer samples and dropped when
// the writer goes. Samples pass the name, host, start time and robot checks before they are
// stored, and update() tells the caller whether live() is worth reading again. The map is keyed by
// writer, so two stations with the same name stay apart.
bool isName(const char *text) {
  const size_t n = strnlen(text, kMaxNameBytes + 1);
  return n >= 1 && n <= kMaxNameBytes &&
         std::all_of(text, text + n, [](char c) { return isStationNameChar(c); });
}

bool isHost(const char *text) {
  // Looks at 64 bytes at most: a result of 64 means the text is longer than the 63 allowed.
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
    // insert() reports false in second when the address is already in the set.
    if (!seen.insert(address).second) return "a robot is listed twice";
  }
  return "";
}

StationWatch::StationWatch(dds_entity_t reader, QuiboBusWriterWatch *writers,
                           dds_instance_handle_t own)
    : reader_(reader), writers_(writers), own_(own) {}

namespace {

// The participant GUID of a matched writer, asked of Cyclone DDS once.
std::array<uint8_t, 16> guidOf(dds_entity_t reader, dds_instance_handle_t writer,
                               std::map<dds_instance_handle_t, std::array<uint8_t, 16>> &known) {
  const auto it = known.find(writer);
  if (it != known.end()) return it->second;
  std::array<uint8_t, 16> guid{};
  dds_builtintopic_endpoint_t *endpoint = dds_get_matched_publication_data(reader, writer);
  if (endpoint) {
    std::memcpy(guid.data(), endpoint->participant_key.v, guid.size());
    dds_builtintopic_free_endpoint(endpoint);
  }
  known.emplace(writer, guid);
  return guid;
}

}  // namespace

bool StationWatch::update(uint64_t nowUs) {
  bool changed = false;
  bus::takeSamples<QuiboBusStation>(reader_, [&](const QuiboBusStation &s,
                                                 const dds_sample_info_t &info) {
    if (!info.valid_data || info.publication_handle == own_) return;
    const std::string why = malformedStation(s);
    if (!why.empty()) {
      busLine("malformed station", "quibobridge: ignoring a Station sample: " + why);
      return;
    }
    // Counted back from when it was taken: a sample that waited makes its
    // station look younger, never older, so the earliest count holds.
    const int64_t startUs = static_cast<int64_t>(nowUs) -
                            static_cast<int64_t>(std::min<uint64_t>(s.us_since_start, kMaxAgeUs));
    const auto known = stations_.find(info.publication_handle);
    StationClaim claim{
        s.name,
        s.host,
        known == stations_.end() ? startUs : std::min(startUs, known->second.startUs),
        s.serving,
        s.link_state == quibolink_msg_Station_Constants_LINK_RUNNING,
        guidOf(reader_, info.publication_handle, guids_),
        std::vector<int>(s.robots._buffer, s.robots._buffer + s.robots._length)};
    stations_[info.publication_handle] = std::move(claim);
    changed = true;
  });
  // After the samples: a writer that wrote and then went is gone.
  QuiboBusWriterEvent events[64];
  int n = 0;
  while ((n = quibobus_take_writer_events(writers_, events, 64)) > 0) {
    for (int i = 0; i < n; ++i) leaving_.changed(events[i].writer, events[i].alive, nowUs);
  }
  for (const dds_instance_handle_t writer : leaving_.due(nowUs)) {
    changed |= stations_.erase(writer) > 0;
    guids_.erase(writer);
  }
  return changed;
}

std::vector<StationClaim> StationWatch::live() const {
  std::vector<StationClaim> claims;
  for (const auto &[handle, claim] : stations_) claims.push_back(claim);
  return claims;
}

}  // namespace bridge
