// Samples of the bus into reports of the fleet, and the dashboard's stops
// onto the bus.
#include "bus-link.h"

#include <cstdio>
#include <cstring>

#include "take-samples.h"

namespace dash {

namespace {

// More than a tick's states of 8 stations of 100 robots: the reader's
// history is shared by all robots, and a state overwritten before the tick
// took it would be missing from the plots.
constexpr int kStateHistory = 4000;
// A poll this soon after the last one took what waited at once: its samples'
// source times teach the writers' clocks (bus::SourceClocks).
constexpr auto kTimelyPoll = std::chrono::milliseconds(500);
constexpr uint8_t kStationAlarms = quibolink_msg_FleetSummary_Constants_ALARM_LOW_LINK |
                                   quibolink_msg_FleetSummary_Constants_ALARM_LOW_BATTERY;
// Commands and requests are only looked at: best effort and the last few
// thousand, so that a dashboard that lags never holds their writers back.
constexpr int kCommandHistory = 2048;

// Stops at the field's end, so a text that fills all N bytes without a terminating zero is still
// read within bounds.
template <size_t N>
std::string textOf(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

RobotReport reportOf(const QuiboBusRobotState &s) {
  RobotReport r;
  r.address = s.address;
  r.station = textOf(s.station);
  r.kind = s.report_kind;
  r.reports = s.reports;
  r.repliesLost = s.replies_lost;
  r.linkQuality = s.link_quality;
  r.battery = s.battery_percent;
  for (size_t i = 0; i < r.proximity.size(); ++i) r.proximity[i] = s.proximity[i];
  for (size_t i = 0; i < r.ground.size(); ++i) r.ground[i] = s.ground[i];
  r.acceleration = {s.acc_x, s.acc_y, s.acc_z};
  r.leftSteps = s.left_steps;
  r.rightSteps = s.right_steps;
  r.odometry = {s.odom_x, s.odom_y, s.odom_theta};
  r.reportedAtMs = int64_t{s.stamp_sec} * 1000 + s.stamp_nanosec / 1000000;
  return r;
}

RobotSummaryReport reportOf(const QuiboBusRobotSummary &s, const std::string &station) {
  RobotSummaryReport r;
  r.address = s.address;
  r.station = station;
  r.reported = s.ms_since_report != quibolink_msg_FleetSummary_Constants_NEVER_REPORTED;
  if (!r.reported) return r;
  r.msSinceReport = s.ms_since_report;
  r.replyShare = s.reply_share;
  r.battery = s.battery_percent;
  r.kinds = s.report_kinds;
  r.alarms = s.alarms & kStationAlarms;
  r.moving = s.moving;
  r.odometry = {s.odom_x, s.odom_y, s.odom_theta};
  return r;
}

StationReport reportOf(const QuiboBusStation &s) {
  StationReport r;
  r.name = textOf(s.name);
  r.host = textOf(s.host);
  r.baseStation = textOf(s.base_station);
  r.startedMs = s.started_ns / DDS_NSECS_IN_MSEC;
  r.serving = s.serving;
  r.linkState = s.link_state;
  r.commandTimeoutMs = s.command_timeout_ms;
  r.robots.assign(s.robots._buffer, s.robots._buffer + s.robots._length);
  r.conflicts.assign(s.conflicts._buffer, s.conflicts._buffer + s.conflicts._length);
  r.counters = bus::countersOf(s);
  return r;
}

// Serves both robot commands and delivery requests, which share these field names; via keeps them
// apart in the report. atMs is the dashboard's time of seeing the command, not the sender's time
// of writing it.
template <class Command>
CommandReport commandOf(const Command &c, const char *via, int64_t atMs) {
  CommandReport r;
  r.address = c.address;
  r.leftSpeed = c.left_speed;
  r.rightSpeed = c.right_speed;
  r.red = c.red;
  r.green = c.green;
  r.blue = c.blue;
  r.smallLeds = c.small_leds;
  r.flags = {c.flags[0], c.flags[1]};
  r.via = via;
  r.seenAtMs = atMs;
  return r;
}

// Starts from the topic's own settings and overrides two of them. A best-effort reader still
// matches a reliable writer. The caller owns the result and must free it with dds_delete_qos.
dds_qos_t *lookingQos(QuiboTopic topic, int depth) {
  dds_qos_t *qos = quibobus_create_qos(topic, 0);
  dds_qset_reliability(qos, DDS_RELIABILITY_BEST_EFFORT, 0);
  dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, depth);
  return qos;
}

}  // namespace

std::unique_ptr<BusLink> BusLink::open(bool withHoldWriter, std::string &error) {
  std::unique_ptr<BusLink> link(new BusLink);
  link->participant_ = bus::Participant::join(error);
  if (!link->participant_) return nullptr;
  bus::Participant &p = *link->participant_;

  link->summaries_ = p.reader(QUIBO_TOPIC_FLEET_SUMMARY, "fleet summary reader");
  link->stateTopic_ = quibobus_create_topic(p.handle(), QUIBO_TOPIC_ROBOT_STATE);
  if (link->stateTopic_ < 0) {
    error =
        std::string("cannot create the robot state topic: ") + dds_strretcode(link->stateTopic_);
    return nullptr;
  }
  link->stations_ = p.watchedReader(QUIBO_TOPIC_STATION, "station reader", &link->stationWatch_);
  dds_qos_t *commands = lookingQos(QUIBO_TOPIC_ROBOT_COMMAND, kCommandHistory);
  link->commands_ = p.watchedReader(QUIBO_TOPIC_ROBOT_COMMAND, "robot command reader",
                                    &link->commandWatch_, commands);
  dds_delete_qos(commands);
  dds_qos_t *requests = lookingQos(QUIBO_TOPIC_DELIVERY_REQUEST, kCommandHistory);
  link->requests_ = p.watchedReader(QUIBO_TOPIC_DELIVERY_REQUEST, "delivery request reader",
                                    &link->requestWatch_, requests);
  dds_delete_qos(requests);
  // Holds are few and each one matters: all of them, as the bridges take them.
  link->holds_ = p.reader(QUIBO_TOPIC_ROBOT_HOLD, "robot hold reader");
  link->stationHolds_ = p.reader(QUIBO_TOPIC_STATION_HOLDS, "station holds reader");
  if (withHoldWriter) link->holdWriter_ = p.writer(QUIBO_TOPIC_ROBOT_HOLD, "robot hold writer");
  if (p.failed()) {
    error = p.error();
    return nullptr;
  }
  return link;
}

// A commander that left the bus: the station stopped the wheels of every
// robot whose last command came from it.
void BusLink::takeCommanderEvents(QuiboBusWriterWatch *watch, Fleet &fleet, TimePoint now,
                                  int64_t nowWallMs) {
  QuiboBusWriterEvent events[64];
  for (int n; (n = quibobus_take_writer_events(watch, events, 64)) > 0;) {
    for (int i = 0; i < n; ++i) {
      if (events[i].alive) continue;
      // Walks the whole map because it is keyed by robot, and one writer may have been the last
      // commander of several.
      for (auto it = commanderOf_.begin(); it != commanderOf_.end();) {
        if (it->second != events[i].writer) {
          ++it;
          continue;
        }
        const Robot *robot = fleet.robot(it->first);
        // Copies the last known command so that lights and flags stay as shown and only the wheels
        // change: speeds 20 and 20 with red 15 become 0 and 0 with red 15. Without a known command
        // everything is zero.
        CommandReport stopped = robot && robot->command ? *robot->command : CommandReport{};
        stopped.address = it->first;
        stopped.leftSpeed = 0;
        stopped.rightSpeed = 0;
        stopped.via = "commander gone";
        stopped.seenAtMs = nowWallMs;
        fleet.commandSeen(stopped, now);
        // Forgetting the robot keeps the stop from being reported again; erase() returns the next
        // entry, so the loop must not advance here.
        it = commanderOf_.erase(it);
      }
    }
  }
}

void BusLink::readStatesOf(const std::set<int> &watched) {
  if (watched.empty() && states_ > 0) {
    dds_delete(states_);
    states_ = 0;
  } else if (!watched.empty() && states_ == 0) {
    dds_qos_t *qos = quibobus_create_qos(QUIBO_TOPIC_ROBOT_STATE, 0);
    dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, kStateHistory);
    const dds_entity_t reader =
        dds_create_reader(participant_->handle(), stateTopic_, qos, nullptr);
    dds_delete_qos(qos);
    states_ = reader > 0 ? reader : 0;  // tried again at the next poll
  }
}

// A robot's age is its station's count from when the summary was taken, so
// that no station's clock goes into it; the time of its report, which the
// page is told, is on this dashboard's wall clock.
void BusLink::takeSummaries(Fleet &fleet, TimePoint now, int64_t nowWallNs, bool timely) {
  bus::takeSamples<QuiboBusFleetSummary>(summaries_, [&](const QuiboBusFleetSummary &s,
                                                         const dds_sample_info_t &info) {
    if (!info.valid_data) return;
    const dds_instance_handle_t writer = info.publication_handle;
    summaryClocks_.observe(writer, info.source_timestamp, nowWallNs, timely);
    const int64_t writtenMs =
        summaryClocks_.onReaderClock(writer, info.source_timestamp, nowWallNs) / DDS_NSECS_IN_MSEC;
    const std::string station = textOf(s.station);
    for (uint32_t i = 0; i < s.robots._length; ++i) {
      RobotSummaryReport r = reportOf(s.robots._buffer[i], station);
      if (r.reported) r.reportedAtMs = writtenMs - r.msSinceReport;
      fleet.robotSummarized(r, now);
    }
  });
}

void BusLink::takeStates(Fleet &fleet, TimePoint now, int64_t nowWallNs, bool timely) {
  const std::set<int> &watched = fleet.watched();
  readStatesOf(watched);
  if (states_ == 0) return;
  bus::takeSamples<QuiboBusRobotState>(
      states_, [&](const QuiboBusRobotState &s, const dds_sample_info_t &info) {
        if (!info.valid_data) return;
        stateClocks_.observe(info.publication_handle, info.source_timestamp, nowWallNs, timely);
        if (!watched.contains(s.address)) return;
        RobotReport report = reportOf(s);
        // The stamp on this dashboard's clock, whatever the station's says.
        report.reportedAtMs =
            stateClocks_.onReaderClock(info.publication_handle,
                                       report.reportedAtMs * DDS_NSECS_IN_MSEC, nowWallNs) /
            DDS_NSECS_IN_MSEC;
        fleet.robotReported(report, now);
      });
}

void BusLink::poll(Fleet &fleet, TimePoint now, int64_t nowWallMs) {
  const bool timely = lastPoll_ != TimePoint{} && now - lastPoll_ < kTimelyPoll;
  lastPoll_ = now;
  const int64_t nowWallNs = nowWallMs * DDS_NSECS_IN_MSEC;
  takeSummaries(fleet, now, nowWallNs, timely);
  takeStates(fleet, now, nowWallNs, timely);
  bus::takeSamples<QuiboBusStation>(stations_,
                                    [&](const QuiboBusStation &s, const dds_sample_info_t &info) {
                                      if (!info.valid_data) return;
                                      const StationReport report = reportOf(s);
                                      stationOfWriter_[info.publication_handle] = report.name;
                                      writerOfStation_[report.name] = info.publication_handle;
                                      fleet.stationHeard(report, nowWallMs);
                                    });
  // After the samples: a station that wrote and then went is gone, unless
  // another writer has taken up its name since (a bridge started again).
  QuiboBusWriterEvent events[64];
  for (int n; (n = quibobus_take_writer_events(stationWatch_, events, 64)) > 0;) {
    for (int i = 0; i < n; ++i) {
      const auto name = stationOfWriter_.find(events[i].writer);
      if (events[i].alive || name == stationOfWriter_.end()) continue;
      if (writerOfStation_[name->second] == events[i].writer) {
        fleet.stationGone(name->second, nowWallMs);
        writerOfStation_.erase(name->second);
      }
      stationOfWriter_.erase(name);
    }
  }
  bus::takeSamples<QuiboBusRobotCommand>(
      commands_, [&](const QuiboBusRobotCommand &c, const dds_sample_info_t &info) {
        if (!info.valid_data) return;
        fleet.commandSeen(commandOf(c, "command", nowWallMs), now);
        commanderOf_[c.address] = info.publication_handle;
      });
  bus::takeSamples<QuiboBusDeliveryRequest>(
      requests_, [&](const QuiboBusDeliveryRequest &r, const dds_sample_info_t &info) {
        if (!info.valid_data) return;
        fleet.commandSeen(commandOf(r, "delivery", nowWallMs), now);
        commanderOf_[r.address] = info.publication_handle;
      });
  takeCommanderEvents(commandWatch_, fleet, now, nowWallMs);
  takeCommanderEvents(requestWatch_, fleet, now, nowWallMs);
  bus::takeSamples<QuiboBusRobotHold>(
      holds_, [&](const QuiboBusRobotHold &h, const dds_sample_info_t &info) {
        if (info.valid_data) fleet.holdSeen(h.address, h.hold, now, nowWallMs);
      });
  bus::takeSamples<QuiboBusStationHolds>(
      stationHolds_, [&](const QuiboBusStationHolds &s, const dds_sample_info_t &info) {
        if (!info.valid_data) return;
        fleet.holdsHeard(textOf(s.station),
                         std::vector<int>(s.held._buffer, s.held._buffer + s.held._length));
      });
}

bool BusLink::hold(int address, bool hold, const std::string &holder) {
  if (holdWriter_ <= 0) return false;
  QuiboBusRobotHold sample{};
  sample.address = address;
  sample.hold = hold;
  std::snprintf(sample.holder, sizeof sample.holder, "%s", holder.c_str());
  return dds_write(holdWriter_, &sample) == DDS_RETCODE_OK;
}

}  // namespace dash
