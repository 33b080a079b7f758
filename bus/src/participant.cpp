// A participant on the bus and what it made, deleted together.
#include "participant.h"

namespace bus {

std::unique_ptr<Participant> Participant::join(std::string &error) {
  std::unique_ptr<Participant> joined(new Participant);
  joined->participant_ = joined->check(dds_create_participant(DDS_DOMAIN_DEFAULT, nullptr, nullptr),
                                       "DDS participant (check CYCLONEDDS_URI)");
  // A failed create leaves a negative code in participant_, so the early return destroys an object
  // whose destructor skips dds_delete.
  if (joined->failed()) {
    error = joined->error();
    return nullptr;
  }
  return joined;
}

Participant::~Participant() {
  if (participant_ > 0) dds_delete(participant_);
  for (QuiboBusWriterWatch *watch : watches_) quibobus_free_writer_watch(watch);
}

dds_entity_t Participant::check(dds_entity_t entity, const char *what) {
  // Only the first failure is worded, so a later one cannot hide it; the code goes back unchanged
  // either way.
  if (entity < 0 && error_.empty()) {
    error_ = std::string("cannot create the ") + what + ": " + dds_strretcode(entity);
  }
  return entity;
}

dds_entity_t Participant::reader(QuiboTopic topic, const char *what, const dds_qos_t *qos) {
  if (!qos) return check(quibobus_create_reader(participant_, topic), what);
  // A negative t goes straight to check, so the error gives the topic's own reason, not that of a
  // reader made on a bad handle.
  const dds_entity_t t = quibobus_create_topic(participant_, topic);
  return check(t < 0 ? t : dds_create_reader(participant_, t, qos, nullptr), what);
}

dds_entity_t Participant::writer(QuiboTopic topic, const char *what) {
  return check(quibobus_create_writer(participant_, topic), what);
}

dds_entity_t Participant::watchedReader(QuiboTopic topic, const char *what,
                                        QuiboBusWriterWatch **watch, const dds_qos_t *qos) {
  const dds_entity_t reader = quibobus_create_watched_reader(participant_, topic, qos, watch);
  // On failure the watch is already freed, or watch itself was null, so *watch is read only after
  // success.
  if (reader >= 0) watches_.push_back(*watch);
  return check(reader, what);
}

}  // namespace bus
