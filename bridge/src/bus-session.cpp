// Joining the bus: the participant and the bridge's readers and writers.
#include "bus-session.h"

namespace bridge {

std::unique_ptr<BusSession> BusSession::open(std::string &error) {
  auto session = std::make_unique<BusSession>();
  BusSession &s = *session;
  s.participant = bus::Participant::join(error);
  if (!s.participant) return nullptr;
  bus::Participant &p = *s.participant;
  // A poll publishes the states of a whole exchange's group of robots at
  // once: batched, they leave packed in one datagram when the poll flushes,
  // and each reader wakes once per group instead of once per sample. This
  // sets every writer of the process (it has this participant alone),
  // including those created from here on.
  dds_write_set_batch(true);
  s.stateWriter = p.writer(QUIBO_TOPIC_ROBOT_STATE, "robot state writer");
  s.commandReader =
      p.watchedReader(QUIBO_TOPIC_ROBOT_COMMAND, "robot command reader", &s.commandWriters);
  s.requestReader =
      p.watchedReader(QUIBO_TOPIC_DELIVERY_REQUEST, "delivery request reader", &s.requestWriters);
  s.resultWriter = p.writer(QUIBO_TOPIC_DELIVERY_RESULT, "delivery result writer");
  // With the results the others' writers kept: after a stall, a bridge
  // learns which requests were answered meanwhile.
  dds_qos_t *results = quibobus_create_qos(QUIBO_TOPIC_DELIVERY_RESULT, 0);
  dds_qset_durability(results, DDS_DURABILITY_TRANSIENT_LOCAL);
  s.resultReader = p.reader(QUIBO_TOPIC_DELIVERY_RESULT, "delivery result reader", results);
  dds_delete_qos(results);
  s.stationReader = p.watchedReader(QUIBO_TOPIC_STATION, "station reader", &s.stationWriters);
  s.stationWriter = p.writer(QUIBO_TOPIC_STATION, "station writer");
  s.holdReader = p.reader(QUIBO_TOPIC_ROBOT_HOLD, "robot hold reader");
  s.holdsWriter = p.writer(QUIBO_TOPIC_STATION_HOLDS, "station holds writer");
  s.summaryWriter = p.writer(QUIBO_TOPIC_FLEET_SUMMARY, "fleet summary writer");
  if (p.failed()) {
    error = p.error();
    return nullptr;
  }
  return session;
}

void BusSession::flushWrites() const {
  for (const dds_entity_t writer :
       {stateWriter, resultWriter, stationWriter, holdsWriter, summaryWriter}) {
    dds_write_flush(writer);
  }
}

}  // namespace bridge
