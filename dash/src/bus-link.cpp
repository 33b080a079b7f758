// Samples of the bus into reports of the fleet, and the dashboard's stops
// onto the bus.
#include "bus-link.h"

#include <cstring>

#include "take-samples.h"

namespace dash {

namespace {

// More than a tick's states of 8 stations of 100 robots: the reader's
// history is shared by all robots, and a state overwritten before the tick
// took it would be missing from the plots.
constexpr int kStateHistory = 4000;
// Commands and requests are only looked at: best effort and the last few
// thousand, so that a dashboard that lags never holds their writers back.
constexpr int kCommandHistory = 2048;

template <size_t N>
std::string textOf(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

RobotReport reportOf(const QuiboBusRobotState &s) {
  RobotReport r;
  r.address = s.address;
  r.station = textOf(s.station);
  r.reports = s.reports;
  r.repliesLost = s.replies_lost;
  r.linkQuality = s.link_quality;
  r.battery = s.battery_percent;
  for (size_t i = 0; i < r.proximity.size(); ++i) r.proximity[i] = s.proximity[i];
  for (size_t i = 0; i < r.ground.size(); ++i) r.ground[i] = s.ground[i];
  r.acceleration = {s.acc_x, s.acc_y, s.acc_z};
  r.leftSteps = s.left_steps;
  r.rightSteps = s.right_steps;
  r.reportedAtMs = int64_t{s.stamp_sec} * 1000 + s.stamp_nanosec / 1000000;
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

dds_qos_t *lookingQos(QuiboTopic topic, int depth) {
  dds_qos_t *qos = quibobus_create_qos(topic, 0);
  dds_qset_reliability(qos, DDS_RELIABILITY_BEST_EFFORT, 0);
  dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, depth);
  return qos;
}

}  // namespace

std::unique_ptr<BusLink> BusLink::open(bool withCommandWriter, std::string &error) {
  std::unique_ptr<BusLink> link(new BusLink);
  link->participant_ = bus::Participant::join(error);
  if (!link->participant_) return nullptr;
  bus::Participant &p = *link->participant_;

  link->summaries_ = p.reader(QUIBO_TOPIC_FLEET_SUMMARY, "fleet summary reader");
  link->stations_ = p.watchedReader(QUIBO_TOPIC_STATION, "station reader", &link->stationWatch_);
  dds_qos_t *commands = lookingQos(QUIBO_TOPIC_ROBOT_COMMAND, kCommandHistory);
  link->commands_ = p.watchedReader(QUIBO_TOPIC_ROBOT_COMMAND, "robot command reader",
                                    &link->commandWatch_, commands);
  dds_delete_qos(commands);
  dds_qos_t *requests = lookingQos(QUIBO_TOPIC_DELIVERY_REQUEST, kCommandHistory);
  link->requests_ = p.watchedReader(QUIBO_TOPIC_DELIVERY_REQUEST, "delivery request reader",
                                    &link->requestWatch_, requests);
  dds_delete_qos(requests);
  if (withCommandWriter) {
    link->commandWriter_ = p.writer(QUIBO_TOPIC_ROBOT_COMMAND, "robot command writer");
  }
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
      for (auto it = commanderOf_.begin(); it != commanderOf_.end();) {
        if (it->second != events[i].writer) {
          ++it;
          continue;
        }
        const Robot *robot = fleet.robot(it->first);
        CommandReport stopped = robot && robot->command ? *robot->command : CommandReport{};
        stopped.address = it->first;
        stopped.leftSpeed = 0;
        stopped.rightSpeed = 0;
        stopped.via = "commander gone";
        stopped.seenAtMs = nowWallMs;
        fleet.commandSeen(stopped, now);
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
    dds_qos_t *states = quibobus_create_qos(QUIBO_TOPIC_ROBOT_STATE, 0);
    dds_qset_history(states, DDS_HISTORY_KEEP_LAST, kStateHistory);
    // Not the participant's: it comes and goes with the plots.
    const dds_entity_t topic =
        quibobus_create_topic(participant_->handle(), QUIBO_TOPIC_ROBOT_STATE);
    const dds_entity_t reader =
        topic < 0 ? topic : dds_create_reader(participant_->handle(), topic, states, nullptr);
    dds_delete_qos(states);
    states_ = reader > 0 ? reader : 0;
  }
}

void BusLink::poll(Fleet &fleet, TimePoint now, int64_t nowWallMs) {
  bus::takeSamples<QuiboBusFleetSummary>(
      summaries_, [&](const QuiboBusFleetSummary &s, const dds_sample_info_t &info) {
        if (!info.valid_data) return;
        RobotSummaryReport r;
        r.station = textOf(s.station);
        for (uint32_t i = 0; i < s.robots._length; ++i) {
          const QuiboBusRobotSummary &robot = s.robots._buffer[i];
          if (robot.ms_since_report == quibolink_msg_FleetSummary_Constants_NEVER_REPORTED) continue;
          r.address = robot.address;
          r.msSinceReport = robot.ms_since_report;
          r.linkQuality = robot.link_quality;
          r.battery = robot.battery_percent;
          r.moving = robot.moving;
          fleet.robotSummarized(r, now, nowWallMs);
        }
      });
  const std::set<int> watched = fleet.watched();
  readStatesOf(watched);
  const int64_t nowWallNs = nowWallMs * DDS_NSECS_IN_MSEC;
  bus::takeSamples<QuiboBusRobotState>(
      states_, [&](const QuiboBusRobotState &s, const dds_sample_info_t &info) {
        if (!info.valid_data) return;
        stateClocks_.observe(info.publication_handle, info.source_timestamp, nowWallNs, true);
        if (!watched.contains(s.address)) return;
        RobotReport report = reportOf(s);
        // The stamp on this dashboard's clock, whatever the station's says.
        report.reportedAtMs = stateClocks_.onReaderClock(info.publication_handle,
                                                         report.reportedAtMs * DDS_NSECS_IN_MSEC,
                                                         nowWallNs) /
                              DDS_NSECS_IN_MSEC;
        fleet.robotReported(report, now);
      });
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
}

bool BusLink::stop(int address, const std::optional<CommandReport> &last) {
  if (commandWriter_ <= 0) return false;
  QuiboBusRobotCommand command{};
  command.address = address;
  if (last) {
    command.red = static_cast<uint8_t>(last->red);
    command.green = static_cast<uint8_t>(last->green);
    command.blue = static_cast<uint8_t>(last->blue);
    command.small_leds = static_cast<uint8_t>(last->smallLeds);
    command.flags[0] = static_cast<uint8_t>(last->flags[0]);
    command.flags[1] = static_cast<uint8_t>(last->flags[1]);
  }
  return dds_write(commandWriter_, &command) == DDS_RETCODE_OK;
}

}  // namespace dash
