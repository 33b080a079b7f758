// Samples of the bus into reports of the fleet, and the dashboard's stops
// onto the bus.
#include "bus-link.h"

#include <cstring>

#include "quibobus.h"
#include "take-samples.h"

namespace dash {

namespace {

template <size_t N>
std::string textOf(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

RobotReport reportOf(const QuiboRobotState &s, const dds_sample_info_t &info) {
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
  // The sample carries no time of its own: the station writes it as soon
  // as the report is decoded, so the time it was written stands for it.
  r.reportedAtMs = info.source_timestamp / DDS_NSECS_IN_MSEC;
  return r;
}

StationReport reportOf(const QuiboStation &s) {
  StationReport r;
  r.name = textOf(s.name);
  r.host = textOf(s.host);
  r.baseStation = textOf(s.base_station);
  r.startedMs = s.started_ns / DDS_NSECS_IN_MSEC;
  r.serving = s.serving;
  r.linkState = s.link_state;
  r.robots.assign(s.robots._buffer, s.robots._buffer + s.robots._length);
  r.exchangeRate = s.exchange_rate;
  r.exchanges = s.exchanges;
  r.sendsFailed = s.sends_failed;
  r.receivesFailed = s.receives_failed;
  r.repliesLost = s.replies_lost;
  r.reconnects = s.reconnects;
  r.usSinceGoodExchange = s.us_since_good_exchange;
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

}  // namespace

BusLink::~BusLink() {
  if (participant_ > 0) dds_delete(participant_);
}

std::unique_ptr<BusLink> BusLink::open(bool withCommandWriter, std::string &error) {
  std::unique_ptr<BusLink> link(new BusLink);
  const auto check = [&](dds_entity_t entity, const char *what) {
    if (entity >= 0) return true;
    error = std::string("cannot create the ") + what + ": " + dds_strretcode(entity);
    return false;
  };
  const dds_entity_t participant = dds_create_participant(DDS_DOMAIN_DEFAULT, nullptr, nullptr);
  if (!check(participant, "DDS participant (check CYCLONEDDS_URI)")) return nullptr;
  link->participant_ = participant;
  link->states_ = quibobus_create_reader(participant, QUIBO_TOPIC_ROBOT_STATE);
  link->stations_ = quibobus_create_reader(participant, QUIBO_TOPIC_STATION);
  link->commands_ = quibobus_create_reader(participant, QUIBO_TOPIC_ROBOT_COMMAND);
  link->requests_ = quibobus_create_reader(participant, QUIBO_TOPIC_DELIVERY_REQUEST);
  if (!check(link->states_, "robot state reader") || !check(link->stations_, "station reader") ||
      !check(link->commands_, "robot command reader") ||
      !check(link->requests_, "delivery request reader")) {
    return nullptr;
  }
  if (withCommandWriter) {
    link->commandWriter_ = quibobus_create_writer(participant, QUIBO_TOPIC_ROBOT_COMMAND);
    if (!check(link->commandWriter_, "robot command writer")) return nullptr;
  }
  return link;
}

void BusLink::poll(Fleet &fleet, TimePoint now, int64_t nowWallMs) {
  bridge::takeSamples<QuiboRobotState>(
      states_, [&](const QuiboRobotState &s, const dds_sample_info_t &info) {
        if (info.valid_data) fleet.robotReported(reportOf(s, info), now);
      });
  bridge::takeSamples<QuiboStation>(stations_,
                                    [&](const QuiboStation &s, const dds_sample_info_t &info) {
                                      // Samples without data still carry the key: the station's
                                      // name.
                                      if (info.instance_state != DDS_IST_ALIVE) {
                                        fleet.stationGone(textOf(s.name), nowWallMs);
                                      } else if (info.valid_data) {
                                        fleet.stationHeard(reportOf(s), nowWallMs);
                                      }
                                    });
  bridge::takeSamples<QuiboBusRobotCommand>(
      commands_, [&](const QuiboBusRobotCommand &c, const dds_sample_info_t &info) {
        if (info.valid_data) {
          fleet.commandSeen(commandOf(c, "command", nowWallMs), now);
        } else if (info.instance_state != DDS_IST_ALIVE) {
          // Its commander left the bus, and the station stopped its wheels.
          const Robot *robot = fleet.robot(c.address);
          CommandReport stopped = robot && robot->command ? *robot->command : CommandReport{};
          stopped.address = c.address;
          stopped.leftSpeed = 0;
          stopped.rightSpeed = 0;
          stopped.via = "commander gone";
          stopped.seenAtMs = nowWallMs;
          fleet.commandSeen(stopped, now);
        }
      });
  bridge::takeSamples<QuiboDeliveryRequest>(
      requests_, [&](const QuiboDeliveryRequest &r, const dds_sample_info_t &info) {
        if (info.valid_data) fleet.commandSeen(commandOf(r, "delivery", nowWallMs), now);
      });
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
