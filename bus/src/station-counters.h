/*
 * The link's counters that a Station carries, in one list for every program
 * that copies them (the bridge from getLinkStats(), the dashboard on to its
 * page): X(name, member), name as quibolink.h's QuiboLinkStats spells it,
 * member as the Station_ type of msg/quibolink_bus.idl does.
 */
#ifndef QUIBOBUS_STATION_COUNTERS_H
#define QUIBOBUS_STATION_COUNTERS_H

#include "quibobus.h"

#define QUIBOBUS_STATION_COUNTERS(X) \
  X(exchangeRate, exchange_rate)     \
  X(exchanges, exchanges)            \
  X(sendsFailed, sends_failed)       \
  X(receivesFailed, receives_failed) \
  X(repliesLost, replies_lost)       \
  X(reconnects, reconnects)          \
  X(usSinceGoodExchange, us_since_good_exchange)

#ifdef __cplusplus

namespace bus {

// The counters of one Station, by the library's names, of the bus's types.
struct StationCounters {
#define QUIBOBUS_COUNTER_FIELD(name, member) decltype(QuiboBusStation::member) name{};
  QUIBOBUS_STATION_COUNTERS(QUIBOBUS_COUNTER_FIELD)
#undef QUIBOBUS_COUNTER_FIELD
  bool operator==(const StationCounters &) const = default;
};

inline StationCounters countersOf(const QuiboBusStation &station) {
  StationCounters counters;
#define QUIBOBUS_COUNTER_COPY(name, member) counters.name = station.member;
  QUIBOBUS_STATION_COUNTERS(QUIBOBUS_COUNTER_COPY)
#undef QUIBOBUS_COUNTER_COPY
  return counters;
}

// Calls visit(name, &StationCounters::name) for each counter, in the list's
// order.
template <class Visit>
void forEachCounter(Visit &&visit) {
#define QUIBOBUS_COUNTER_VISIT(name, member) visit(#name, &StationCounters::name);
  QUIBOBUS_STATION_COUNTERS(QUIBOBUS_COUNTER_VISIT)
#undef QUIBOBUS_COUNTER_VISIT
}

}  // namespace bus

#endif /* __cplusplus */

#endif /* QUIBOBUS_STATION_COUNTERS_H */
