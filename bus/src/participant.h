// Joining the bus from C++: one participant in the domain that CYCLONEDDS_URI
// configures, which owns the readers, writers and writer watches made through
// it and tells which of them could not be made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quibobus.h"

namespace bus {

class Participant {
 public:
  // Null, with why in error, when the bus cannot be joined.
  static std::unique_ptr<Participant> join(std::string &error);
  // Deletes the participant and with it every entity, so that the readers of
  // its writers see them go at once; then the watches, whose listeners went
  // with their readers.
  ~Participant();
  Participant(const Participant &) = delete;
  Participant &operator=(const Participant &) = delete;

  dds_entity_t handle() const { return participant_; }

  // A reader or a writer of the topic with the topic's QoS, or qos where
  // given; what names it in the error. Each returns the entity, or the
  // negative DDS return code, after which failed() is true and error() says
  // "cannot create the WHAT: REASON" of the first one that failed.
  dds_entity_t reader(QuiboTopic topic, const char *what, const dds_qos_t *qos = nullptr);
  dds_entity_t writer(QuiboTopic topic, const char *what);
  // A reader whose writers' comings and goings collect in *watch
  // (quibobus_create_watched_reader); the watch is this participant's.
  dds_entity_t watchedReader(QuiboTopic topic, const char *what, QuiboBusWriterWatch **watch,
                             const dds_qos_t *qos = nullptr);

  bool failed() const { return !error_.empty(); }
  const std::string &error() const { return error_; }

 private:
  Participant() = default;
  dds_entity_t check(dds_entity_t entity, const char *what);

  dds_entity_t participant_ = 0;
  std::vector<QuiboBusWriterWatch *> watches_;
  std::string error_;
};

}  // namespace bus
