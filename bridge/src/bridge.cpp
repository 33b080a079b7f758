// The bridge's life: claim, serve, stop. One thread polls the library's table
// and the DDS readers every millisecond, well inside the link's 4 ms
// exchange period, so every decoded report is published before the robot's
// next one.
#include "bridge.h"

#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "bridge-clock.h"
#include "bus-session.h"
#include "claim.h"
#include "deliveries.h"
#include "quibolink.h"
#include "robot-report.h"
#include "station-report.h"
#include "take-samples.h"

namespace bridge {

namespace {

constexpr uint64_t kPollPeriodUs = 1000;
// A starting bridge listens for longer than the station period before it
// writes its own claim, so that every live station has shown itself by then
// and a refused bridge never touches another's station; then it listens on
// a while for bridges that claimed at the same time.
constexpr uint64_t kClaimListenUs = 1200 * 1000;
constexpr uint64_t kClaimWindowUs = 1700 * 1000;
constexpr uint64_t kStationPeriodUs = QUIBOBUS_STATION_PERIOD_MS * 1000;
constexpr uint64_t kStopWaitUs = 2000 * 1000;

void sleepUntil(uint64_t us) {
  const timespec t{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    if (monotonicUs() >= us) return;  // a signal: the caller looks at its stop flag
  }
}

void sleepFor(uint64_t us) { sleepUntil(monotonicUs() + us); }

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "unknown";
  return std::string(name).substr(0, kMaxNameBytes);
}

StationClaim claimOf(const QuiboStation &s) {
  return {s.name, s.host, s.started_ns, s.serving,
          std::vector<int>(s.robots._buffer, s.robots._buffer + s.robots._length)};
}

// Watches the live stations during the claim window and writes this
// station's claim part way: "" when none stands in the way, else why this
// bridge must not start.
std::string claimRobots(const BusSession &bus, const StationIdentity &self,
                        const std::atomic<bool> &stop) {
  dds_instance_handle_t own = 0;
  dds_get_instance_handle(bus.stationWriter, &own);
  const StationClaim mine{self.name, self.host, self.startedNs, false,
                          std::vector<int>(self.robots.begin(), self.robots.end())};
  const uint64_t start = monotonicUs();
  bool claimed = false;
  std::string conflict;
  while (conflict.empty() && !stop.load() && monotonicUs() < start + kClaimWindowUs) {
    if (!claimed && monotonicUs() >= start + kClaimListenUs) {
      QuiboStation station{};
      readStation(self, false, station);
      dds_write(bus.stationWriter, &station);
      claimed = true;
    }
    takeSamples<QuiboStation>(bus.stationReader,
                              [&](const QuiboStation &s, const dds_sample_info_t &info) {
                                if (!info.valid_data || info.instance_state != DDS_IST_ALIVE ||
                                    info.publication_handle == own || !conflict.empty()) {
                                  return;
                                }
                                conflict = conflictWith(mine, claimOf(s));
                              });
    sleepFor(20 * 1000);
  }
  return conflict;
}

// Publishes a RobotState for each robot whose count of reports moved since
// its last one; published holds those counts, by robot index.
void publishNewReports(const BusSession &bus, const Options &options,
                       std::array<uint64_t, kMaxRobots> &published, QuiboRobotState &state) {
  for (size_t i = 0; i < options.robots.size(); ++i) {
    const int address = options.robots[i];
    QuiboRobotStats stats{};
    stats.size = sizeof stats;
    if (getRobotStats(address, &stats) != 0 || stats.reports == published[i]) continue;
    published[i] = stats.reports;
    readRobotState(address, options.station.c_str(), stats, state);
    dds_write(bus.stateWriter, &state);
  }
}

void takeCommands(const BusSession &bus, Deliveries &deliveries, uint64_t nowUs) {
  takeSamples<QuiboBusRobotCommand>(
      bus.commandReader, [&](const QuiboBusRobotCommand &c, const dds_sample_info_t &info) {
        if (getIdFromAddress(c.address) < 0) return;  // another station's robot
        if (info.valid_data) {
          deliveries.supersede(c.address, nowUs);
          setCompletePacket(c.address, c.red, c.green, c.blue, c.flags, c.left_speed, c.right_speed,
                            c.small_leds);
        } else if (info.instance_state != DDS_IST_ALIVE) {
          // Whoever commanded the robot is gone (stopped, or vanished
          // past its lease): a robot must not drive on with nobody
          // steering it.
          deliveries.supersede(c.address, nowUs);
          setLeftSpeed(c.address, 0);
          setRightSpeed(c.address, 0);
        }
      });
}

void takeRequests(const BusSession &bus, Deliveries &deliveries, uint64_t nowUs) {
  takeSamples<QuiboDeliveryRequest>(
      bus.requestReader, [&](const QuiboDeliveryRequest &r, const dds_sample_info_t &info) {
        if (info.valid_data) deliveries.start(r, nowUs);
      });
}

// The link's stop leaves every robot with what it last received: stop the
// wheels first and wait, within a bound, until each robot has it. Returns
// how many robots confirmed.
int stopWheels(const std::vector<int> &robots) {
  for (int address : robots) {
    setLeftSpeed(address, 0);
    setRightSpeed(address, 0);
    resetMessageIsSentFlag(address);
  }
  const uint64_t end = monotonicUs() + kStopWaitUs;
  int confirmed = 0;
  for (;;) {
    confirmed = 0;
    for (int address : robots) confirmed += messageIsSent(address) == 1 ? 1 : 0;
    if (confirmed == static_cast<int>(robots.size()) || getLinkState() != QUIBO_LINK_RUNNING ||
        monotonicUs() >= end) {
      return confirmed;
    }
    sleepFor(5 * 1000);
  }
}

}  // namespace

int runBridge(const Options &options, const std::atomic<bool> &stop) {
  std::string error;
  const std::unique_ptr<BusSession> bus = BusSession::open(error);
  if (!bus) {
    std::fprintf(stderr, "quibobridge: %s\n", error.c_str());
    return kExitFailure;
  }
  const StationIdentity identity{
      options.station, hostName(), options.baseStation, wallNs(),
      std::vector<int32_t>(options.robots.begin(), options.robots.end())};
  const std::string conflict = claimRobots(*bus, identity, stop);
  if (!conflict.empty()) {
    std::fprintf(stderr, "quibobridge: %s; not starting\n", conflict.c_str());
    return kExitRefused;
  }
  if (stop.load()) return kExitOk;
  // Stations matter only at the start.
  dds_delete(bus->stationReader);
  bus->stationReader = 0;

  setPacingMode(options.pacing);
  selectBaseStation(options.baseStation.empty() ? nullptr : options.baseStation.c_str());
  startCommunication(options.robots.data(), static_cast<int>(options.robots.size()));
  std::printf("quibobridge: station %s serves %zu robots on base station %s\n",
              options.station.c_str(), options.robots.size(),
              options.baseStation.empty() ? "(first found)" : options.baseStation.c_str());
  std::fflush(stdout);

  Deliveries deliveries(bus->resultWriter, options.station);
  std::array<uint64_t, kMaxRobots> published{};
  QuiboRobotState state{};
  QuiboStation station{};
  uint64_t next = monotonicUs();
  uint64_t nextStation = next;
  while (!stop.load()) {
    const uint64_t now = monotonicUs();
    takeCommands(*bus, deliveries, now);
    takeRequests(*bus, deliveries, now);
    deliveries.poll(now);
    publishNewReports(*bus, options, published, state);
    if (now >= nextStation) {
      readStation(identity, true, station);
      dds_write(bus->stationWriter, &station);
      nextStation = now + kStationPeriodUs;
    }
    // After a stall (the machine busy), go on from now rather than catch up.
    next = next + kPollPeriodUs > now ? next + kPollPeriodUs : now + kPollPeriodUs;
    sleepUntil(next);
  }

  std::printf("quibobridge: stopping station %s\n", options.station.c_str());
  deliveries.supersedeAll(monotonicUs());
  const int confirmed = stopWheels(options.robots);
  stopCommunication();
  std::printf("quibobridge: station %s stopped; %d of %zu robots confirmed at rest\n",
              options.station.c_str(), confirmed, options.robots.size());
  std::fflush(stdout);
  return kExitOk;
}

}  // namespace bridge
