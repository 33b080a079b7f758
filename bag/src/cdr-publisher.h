// Publishes recorded CDR samples on one topic of the bus. Each sample is
// checked against the topic's type by Cyclone DDS's own check of serialized
// data, then read with a descriptor made from the type's information, so
// that every topic of the bus plays without code of its own; its writers
// have the topic's QoS.
#pragma once

#include <dds/dds.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quibobus.h"

namespace bag {

class CdrPublisher {
 public:
  // Null, with why in error, when the topic's type cannot be described.
  static std::unique_ptr<CdrPublisher> create(dds_entity_t participant, QuiboTopic topic,
                                              std::string &error);
  // After the participant and with it the writers went.
  ~CdrPublisher();
  CdrPublisher(const CdrPublisher &) = delete;
  CdrPublisher &operator=(const CdrPublisher &) = delete;

  // A writer of the topic; a negative DDS return code when it cannot be made.
  dds_entity_t newWriter();
  // False when cdr (with its encapsulation header) is no sample of the type,
  // or the writer refused it.
  bool publish(dds_entity_t writer, std::span<const uint8_t> cdr);

 private:
  CdrPublisher() = default;

  QuiboTopic topic_{};
  dds_entity_t participant_ = 0;
  dds_entity_t ddsTopic_ = 0;
  dds_topic_descriptor_t *descriptor_ = nullptr;
  std::vector<char> scratch_;
};

// Reads cdr into sample, a zeroed struct of the type of descriptor (as idlc
// makes it), after checking it; free what it holds with
// dds_stream_free_sample. False when cdr is no sample of the type.
bool readSample(const dds_topic_descriptor_t &descriptor, std::span<const uint8_t> cdr,
                void *sample, std::vector<char> &scratch);

}  // namespace bag
