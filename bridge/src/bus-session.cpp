// Joining the bus: the participant and the bridge's readers and writers.
#include "bus-session.h"

namespace bridge {

BusSession::~BusSession() {
  if (participant > 0) dds_delete(participant);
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
  session->participant = participant;
  session->stateWriter = quibobus_create_writer(participant, QUIBO_TOPIC_ROBOT_STATE);
  session->commandReader = quibobus_create_reader(participant, QUIBO_TOPIC_ROBOT_COMMAND);
  session->requestReader = quibobus_create_reader(participant, QUIBO_TOPIC_DELIVERY_REQUEST);
  session->resultWriter = quibobus_create_writer(participant, QUIBO_TOPIC_DELIVERY_RESULT);
  session->stationReader = quibobus_create_reader(participant, QUIBO_TOPIC_STATION);
  session->stationWriter = quibobus_create_writer(participant, QUIBO_TOPIC_STATION);
  if (!check(session->stateWriter, "robot state writer") ||
      !check(session->commandReader, "robot command reader") ||
      !check(session->requestReader, "delivery request reader") ||
      !check(session->resultWriter, "delivery result writer") ||
      !check(session->stationReader, "station reader") ||
      !check(session->stationWriter, "station writer")) {
    return nullptr;
  }
  return session;
}

}  // namespace bridge
