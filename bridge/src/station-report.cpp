// Station from the library's link state and counters.
#include "station-report.h"

#include <cstdio>

#include "quibolink.h"

namespace bridge {

void readStation(const StationIdentity &identity, bool serving, QuiboStation &station) {
  station = {};
  std::snprintf(station.name, sizeof station.name, "%s", identity.name.c_str());
  std::snprintf(station.host, sizeof station.host, "%s", identity.host.c_str());
  std::snprintf(station.base_station, sizeof station.base_station, "%s",
                identity.baseStation.c_str());
  station.started_ns = identity.startedNs;
  station.serving = serving;
  station.link_state = static_cast<uint8_t>(getLinkState());
  station.robots._length = station.robots._maximum = static_cast<uint32_t>(identity.robots.size());
  station.robots._buffer = const_cast<int32_t *>(identity.robots.data());
  station.robots._release = false;
  QuiboLinkStats stats{};
  stats.size = sizeof stats;
  if (getLinkStats(&stats) == 0) {
    station.exchange_rate = stats.exchangeRate;
    station.exchanges = stats.exchanges;
    station.sends_failed = stats.sendsFailed;
    station.receives_failed = stats.receivesFailed;
    station.replies_lost = stats.repliesLost;
    station.reconnects = stats.reconnects;
    station.us_since_good_exchange = stats.usSinceGoodExchange;
  }
}

}  // namespace bridge
