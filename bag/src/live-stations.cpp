// Each live station writer's latest Station, until the writer goes.
#include "live-stations.h"

#include <algorithm>
#include <cstring>

#include "take-samples.h"

namespace bag {

// Creates the reader with its writer watch filling writers_, which update() depends on. Creation
// errors are not read from the return value but from the participant's failed state afterwards.
bool LiveStations::open(bus::Participant &participant, std::string &error) {
  dds_qos_t *qos = quibobus_create_qos(QUIBO_TOPIC_STATION, 0);
  dds_qset_ignorelocal(qos, DDS_IGNORELOCAL_PARTICIPANT);
  reader_ = participant.watchedReader(QUIBO_TOPIC_STATION, "station reader", &writers_, qos);
  dds_delete_qos(qos);
  if (participant.failed()) {
    error = participant.error();
    return false;
  }
  return true;
}

void LiveStations::update() {
  bus::takeSamples<QuiboBusStation>(
      reader_, [&](const QuiboBusStation &s, const dds_sample_info_t &info) {
        // A sample without valid data tells only of a state change; its fields must not overwrite
        // the stored station.
        if (!info.valid_data) return;
        LiveStation &live = stations_[info.publication_handle];
        // strnlen bounds the copy, since a name that fills its array need not have a terminating
        // zero.
        live.name.assign(s.name, strnlen(s.name, sizeof s.name));
        live.host.assign(s.host, strnlen(s.host, sizeof s.host));
        live.robots.assign(s.robots._buffer, s.robots._buffer + s.robots._length);
      });
  // After the samples: a writer that wrote and went is gone.
  QuiboBusWriterEvent events[64];
  // Drains the events in batches of 64 until none are left or the call fails.
  for (int n; (n = quibobus_take_writer_events(writers_, events, 64)) > 0;) {
    for (int i = 0; i < n; ++i) {
      if (!events[i].alive) stations_.erase(events[i].writer);
    }
  }
}

// Answers from the state of the last update(). With no robots given, only the name can conflict.
std::string LiveStations::conflictWith(const std::string &name,
                                       const std::vector<int> &robots) const {
  for (const auto &[writer, live] : stations_) {
    if (live.name == name) {
      return "station " + name + " is live on the bus (host " + live.host + ")";
    }
    for (const int robot : robots) {
      if (std::find(live.robots.begin(), live.robots.end(), robot) != live.robots.end()) {
        return "robot " + std::to_string(robot) + " is served by station " + live.name +
               " on host " + live.host;
      }
    }
  }
  return "";
}

}  // namespace bag
