// The bridge's presence on the DDS bus: one participant in the domain that
// CYCLONEDDS_URI configures, with a reader or writer per topic it uses, and
// a watch on the writers of each topic whose writers it must see leave.
#pragma once

#include <memory>
#include <string>

#include "quibobus.h"

namespace bridge {

struct BusSession {
  dds_entity_t participant = 0;
  dds_entity_t stateWriter = 0;
  dds_entity_t commandReader = 0;
  dds_entity_t requestReader = 0;
  dds_entity_t resultWriter = 0;
  dds_entity_t stationReader = 0;
  dds_entity_t stationWriter = 0;
  QuiboBusWriterWatch *commandWriters = nullptr;
  QuiboBusWriterWatch *requestWriters = nullptr;
  QuiboBusWriterWatch *stationWriters = nullptr;

  BusSession() = default;
  BusSession(const BusSession &) = delete;
  BusSession &operator=(const BusSession &) = delete;
  // Deletes the participant and with it every entity, so that the readers of
  // its writers see them go at once.
  ~BusSession();

  // Its writers batch what they write: it waits, unless it fills a datagram,
  // until this sends it.
  void flushWrites() const;

  // Null, with the DDS error in error, when the bus cannot be joined.
  static std::unique_ptr<BusSession> open(std::string &error);
};

}  // namespace bridge
