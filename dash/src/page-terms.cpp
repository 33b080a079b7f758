// The alarms, link states and quality colours as the page words them.
#include "page-terms.h"

#include <string>

#include "fleet.h"
#include "quibobus.h"

namespace dash {

namespace {

struct AlarmTerm {
  unsigned bit;
  const char *className;
  const char *text;
  const char *beforeReport;  // nullptr: the same text
};

// In the order of the alarm list: a robot's line sorts by its first alarm
// here, and tells its alarms in this order.
constexpr AlarmTerm kAlarms[] = {
    {kAlarmClaimedTwice, "", "claimed twice: {claims}", nullptr},
    {kAlarmSilent, "silent", "no report for {age}", "no report yet ({age})"},
    {kAlarmLowLink, "", "link quality {quality} %", nullptr},
    {kAlarmLowBattery, "", "battery {battery} %", nullptr},
};

struct StationAlarmTerm {
  unsigned bit;
  const char *text;
};

// The line of a station with an alarm, which its robots' lines go under.
constexpr StationAlarmTerm kStationAlarms[] = {
    {kStationGone, "station {name} on {host} gone at {since}"},
    {kStationLinkDown, "station {name} on {host}: link {link} since {since}"},
};

struct LinkStateTerm {
  int value;  // Station_Constants
  const char *name;
};

constexpr LinkStateTerm kLinkStates[] = {
    {quibolink_msg_Station_Constants_LINK_DOWN, "down"},
    {quibolink_msg_Station_Constants_LINK_WAITING, "waiting"},
    {quibolink_msg_Station_Constants_LINK_RUNNING, "running"},
    {quibolink_msg_Station_Constants_LINK_PAUSED, "paused"},
    {quibolink_msg_Station_Constants_LINK_LOST, "lost"},
    {quibolink_msg_Station_Constants_LINK_BUSY, "busy"},
};

struct QualityStep {
  int from;  // percent, the rounded quality that the tile shows
  const char *className;
  const char *colour;
};

// From the best down; below the threshold of the low link alarm, red.
constexpr QualityStep kQualitySteps[] = {
    {90, "q-good", "green"},
    {70, "q-fair", "yellow"},
    {static_cast<int>(kLowLinkPercent), "q-poor", "orange"},
    {0, "q-bad", "red"},
};

}  // namespace

void writePageTerms(JsonText &json) {
  json.key("alarms").beginArray();
  for (const AlarmTerm &a : kAlarms) {
    json.beginObject().member("bit", static_cast<int>(a.bit)).member("class", a.className);
    json.member("text", a.text);
    if (a.beforeReport) json.member("beforeReport", a.beforeReport);
    json.endObject();
  }
  json.endArray();
  json.key("stationAlarms").beginArray();
  for (const StationAlarmTerm &a : kStationAlarms) {
    json.beginObject().member("bit", static_cast<int>(a.bit)).member("text", a.text).endObject();
  }
  json.endArray();
  json.key("linkStates").beginObject();
  for (const LinkStateTerm &s : kLinkStates) json.member(std::to_string(s.value), s.name);
  json.endObject();
  json.key("quality").beginArray();
  for (const QualityStep &q : kQualitySteps) {
    json.beginObject().member("from", q.from).member("class", q.className);
    json.member("colour", q.colour).endObject();
  }
  json.endArray();
}

}  // namespace dash
