// Which base station the link opens: the caller's choice, kept for the
// transport's next open, and the list of those present.
#include <cstring>
#include <mutex>

#include "after-fork.h"
#include "quibolink.h"
#include "transport.h"

namespace {

// Written by selectBaseStation(), read by the transport's open inside the
// link's start (never by the communication thread); both under the mutex,
// from whichever caller threads.
std::mutex choiceMutex;
char choice[kBaseStationIdBytes];

}  // namespace

void baseStationChoiceAfterFork() { unlockAfterFork(choiceMutex); }

void selectedBaseStation(char (&id)[kBaseStationIdBytes]) {
  std::lock_guard lock(choiceMutex);
  std::memcpy(id, choice, sizeof choice);
}

extern "C" {

int listBaseStations(QuiboBaseStation *stations, int maxStations) {
  if (!stations || maxStations < 0) maxStations = 0;
  return list_base_stations(stations, maxStations);
}

int selectBaseStation(const char *id) {
  if (!id) id = "";
  const size_t length = std::strlen(id);
  if (length >= sizeof choice) return -1;
  std::lock_guard lock(choiceMutex);
  std::memcpy(choice, id, length + 1);
  return 0;
}

}  // extern "C"
