// Joining the bus: the participant and the bridge's readers and writers.
#include "bus-session.h"

namespace bridge {

BusSession::~BusSession() {
  if (participant > 0) dds_delete(participant);
  // The listeners that fill them went with their readers.
  quibobus_free_writer_watch(commandWriters);
  quibobus_free_writer_watch(requestWriters);
  quibobus_free_writer_watch(stationWriters);
}

std::unique_ptr<BusSession> BusSession::open(std::string &error) {
  auto session = std::make_unique<BusSession>();
  const auto check = [&](dds_entity_t entity, const char *what) {
    if (entity >= 0) return true;
    error = std::string("cannot create the ") + what + ": " + dds_strretcode(entity);
    return false;
  };
  const dds_entity_t participant = dds_create_participant(DDS_DOMAIN_DEFAULT, nullptr, nullptr);
  if (!check(participant, "DDS participant (check CYCLONEDDS_URI)")) return nullptr;
  BusSession &s = *session;
  s.participant = participant;
  // A poll publishes the states of a whole exchange's group of robots at
  // once: batched, they leave packed in one datagram when the poll flushes,
  // and each reader wakes once per group instead of once per sample. This
  // sets every writer of the process (it has this participant alone),
  // including those created from here on.
  dds_write_set_batch(true);
  s.stateWriter = quibobus_create_writer(participant, QUIBO_TOPIC_ROBOT_STATE);
  s.commandReader = quibobus_create_watched_reader(participant, QUIBO_TOPIC_ROBOT_COMMAND, nullptr,
                                                   &s.commandWriters);
  s.requestReader = quibobus_create_watched_reader(participant, QUIBO_TOPIC_DELIVERY_REQUEST,
                                                   nullptr, &s.requestWriters);
  s.resultWriter = quibobus_create_writer(participant, QUIBO_TOPIC_DELIVERY_RESULT);
  s.stationReader =
      quibobus_create_watched_reader(participant, QUIBO_TOPIC_STATION, nullptr, &s.stationWriters);
  s.stationWriter = quibobus_create_writer(participant, QUIBO_TOPIC_STATION);
  if (!check(s.stateWriter, "robot state writer") ||
      !check(s.commandReader, "robot command reader") ||
      !check(s.requestReader, "delivery request reader") ||
      !check(s.resultWriter, "delivery result writer") ||
      !check(s.stationReader, "station reader") || !check(s.stationWriter, "station writer")) {
    return nullptr;
  }
  return session;
}

void BusSession::flushWrites() const {
  for (const dds_entity_t writer : {stateWriter, resultWriter, stationWriter}) {
    dds_write_flush(writer);
  }
}

}  // namespace bridge
