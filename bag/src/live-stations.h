// The live stations of the bus other than quibobag's own, as play needs
// them to keep its recorded stations from claiming robots that a real
// bridge serves: a bridge that sees a live station that started before it
// and serves one of its robots stops sending that robot anything.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "participant.h"

namespace bag {

struct LiveStation {
  std::string name, host;
  std::vector<int> robots;
};

class LiveStations {
 public:
  // A reader on the participant that leaves out the participant's own
  // writers; false, with why in error, when it cannot be made.
  bool open(bus::Participant &participant, std::string &error);
  // Takes what came since the last call.
  void update();
  // Why a station with this name and robots must not be played now ("" when
  // it may): a live station of the same name, or one that serves one of the
  // robots.
  std::string conflictWith(const std::string &name, const std::vector<int> &robots) const;

 private:
  dds_entity_t reader_ = 0;
  QuiboBusWriterWatch *writers_ = nullptr;
  std::map<dds_instance_handle_t, LiveStation> stations_;
};

}  // namespace bag
