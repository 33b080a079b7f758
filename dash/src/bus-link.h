// quibodash on the DDS bus: one more participant, which reads every robot's
// state, every station, and the commands others send. The only part of the
// dashboard that knows the bus's types; it turns samples into the fleet's
// reports. Only with commands allowed does it have a writer at all.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "fleet.h"

namespace dash {

class BusLink : public FleetBus {
 public:
  ~BusLink() override;
  BusLink(const BusLink &) = delete;
  BusLink &operator=(const BusLink &) = delete;

  // Joins the bus that CYCLONEDDS_URI configures; null, with why in error,
  // when it cannot.
  static std::unique_ptr<BusLink> open(bool withCommandWriter, std::string &error);

  void poll(Fleet &fleet, TimePoint now, int64_t nowWallMs) override;
  // False also when the dashboard was opened without a command writer.
  bool stop(int address, const std::optional<CommandReport> &last) override;

 private:
  BusLink() = default;

  int participant_ = 0;
  int states_ = 0;
  int stations_ = 0;
  int commands_ = 0;
  int requests_ = 0;
  int commandWriter_ = 0;
};

}  // namespace dash
