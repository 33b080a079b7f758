// quibodash on the DDS bus: one more participant, which reads every
// station's FleetSummary (for the tiles, the alarms and the map), every
// station and its holds, the commands others send and every hold, and the
// full states of robots only while a page plots one: its state reader exists
// only then, since Cyclone DDS filters on the reader's side, so that a fleet
// view costs neither the bus nor the dashboard every state. The only part of
// the dashboard that talks to the bus; it turns samples into the fleet's
// reports (which keep a station's conflicts and counters in the bus's own
// types), with the stations' wall-clock times on the dashboard's own clock
// (bus::SourceClocks). Only with commands allowed does it have a writer at
// all: of holds, for the page's stops.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "fleet.h"
#include "participant.h"
#include "source-clocks.h"

namespace dash {

class BusLink : public FleetBus {
 public:
  BusLink(const BusLink &) = delete;
  BusLink &operator=(const BusLink &) = delete;

  // Joins the bus that CYCLONEDDS_URI configures; null, with why in error,
  // when it cannot.
  static std::unique_ptr<BusLink> open(bool withHoldWriter, std::string &error);

  void poll(Fleet &fleet, TimePoint now, int64_t nowWallMs) override;
  // False also when the dashboard was opened without a hold writer.
  bool hold(int address, bool hold, const std::string &holder) override;

 private:
  BusLink() = default;
  void takeCommanderEvents(QuiboBusWriterWatch *watch, Fleet &fleet, TimePoint now,
                           int64_t nowWallMs);
  void takeSummaries(Fleet &fleet, TimePoint now, int64_t nowWallNs, bool timely);
  void takeStates(Fleet &fleet, TimePoint now, int64_t nowWallNs, bool timely);
  // A state reader while robots are watched, none otherwise.
  void readStatesOf(const std::set<int> &watched);

  std::unique_ptr<bus::Participant> participant_;  // and with it every entity below
  dds_entity_t summaries_ = 0;
  dds_entity_t stateTopic_ = 0;
  dds_entity_t states_ = 0;  // 0 while no page plots a robot
  dds_entity_t stations_ = 0;
  dds_entity_t commands_ = 0;
  dds_entity_t requests_ = 0;
  dds_entity_t holds_ = 0;
  dds_entity_t stationHolds_ = 0;
  dds_entity_t holdWriter_ = 0;
  // The topics have no keys: a station, or a robot's commander, is known
  // by the writer of its samples, and is gone when that writer goes. The
  // watches are the participant's.
  QuiboBusWriterWatch *stationWatch_ = nullptr;
  QuiboBusWriterWatch *commandWatch_ = nullptr;
  QuiboBusWriterWatch *requestWatch_ = nullptr;
  std::map<dds_instance_handle_t, std::string> stationOfWriter_;
  std::map<std::string, dds_instance_handle_t> writerOfStation_;
  std::map<int, dds_instance_handle_t> commanderOf_;  // by robot: who sent its last command
  // The stations' clocks, as their summaries and states tell them.
  bus::SourceClocks summaryClocks_;
  bus::SourceClocks stateClocks_;
  TimePoint lastPoll_{};
};

}  // namespace dash
