// The bridge's presence on the DDS bus: one participant in the domain that
// CYCLONEDDS_URI configures, with a reader or writer per topic it uses, and
// a watch on the writers of each topic whose writers it must see leave.
#pragma once

#include <memory>
#include <string>

#include "participant.h"

namespace bridge {

struct BusSession {
  // Deleted with the session, and with it every entity below, so that the
  // readers of its writers see them go at once.
  std::unique_ptr<bus::Participant> participant;
  dds_entity_t stateWriter = 0;
  dds_entity_t commandReader = 0;
  dds_entity_t requestReader = 0;
  dds_entity_t resultWriter = 0;
  dds_entity_t resultReader = 0;  // the other stations' answers
  dds_entity_t stationReader = 0;
  dds_entity_t stationWriter = 0;
  dds_entity_t holdReader = 0;
  dds_entity_t holdsWriter = 0;  // its StationHolds
  dds_entity_t summaryWriter = 0;
  QuiboBusWriterWatch *commandWriters = nullptr;  // the participant's
  QuiboBusWriterWatch *requestWriters = nullptr;
  QuiboBusWriterWatch *stationWriters = nullptr;

  // Its writers batch what they write: it waits, unless it fills a datagram,
  // until this sends it.
  void flushWrites() const;

  // Null, with the DDS error in error, when the bus cannot be joined.
  static std::unique_ptr<BusSession> open(std::string &error);
};

}  // namespace bridge
