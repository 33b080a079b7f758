// The test's own participant on every topic of the bus: each sample as it
// came (its serialized bytes) and as Cyclone DDS decodes it (as JSON), taken
// in the background; and writers of commands and delivery requests.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus-harness.h"

namespace bagtest {

struct TapSample {
  std::vector<uint8_t> cdr;  // with its encapsulation header
  std::string json;
  bustest::Clock::time_point at;
};

class BusTap {
 public:
  // The topics it reads and decodes: those whose types sample-json.h knows.
  static const std::vector<QuiboTopic> &topics();

  BusTap();
  ~BusTap();
  BusTap(const BusTap &) = delete;
  BusTap &operator=(const BusTap &) = delete;

  std::vector<TapSample> samples(QuiboTopic topic) const;
  size_t count(QuiboTopic topic) const;
  // Whether the latest Station of that name says it serves.
  bool serving(const std::string &station) const;

  // Readers matched by the command and the request writer.
  int commandReaders() const;
  int requestReaders() const;
  void command(const QuiboBusRobotCommand &command) const;
  void request(const QuiboBusDeliveryRequest &request) const;

 private:
  void collect();

  std::unique_ptr<bus::Participant> participant_;
  std::map<QuiboTopic, dds_entity_t> readers_;
  dds_entity_t commands_ = 0, requests_ = 0;
  mutable std::mutex mutex_;
  std::map<QuiboTopic, std::vector<TapSample>> samples_;
  std::map<std::string, bool> serving_;
  std::atomic<bool> stop_{false};
  std::thread collector_;
};

}  // namespace bagtest
