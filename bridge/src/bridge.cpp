// The bridge's life: claim, serve, stop. One thread polls the DDS readers
// every millisecond, well inside the link's 4 ms exchange period, and reads
// the robots' counters only in the passes that follow an exchange with news
// (the link's event descriptor tells), so every decoded report is published
// before the robot's next one.
#include "bridge.h"

#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "bridge-lines.h"
#include "bus-session.h"
#include "claim.h"
#include "clocks.h"
#include "commanders.h"
#include "deliveries.h"
#include "holds.h"
#include "quibolink.h"
#include "robot-contests.h"
#include "robot-report.h"
#include "served-robots.h"
#include "station-report.h"
#include "station-watch.h"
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
    if (quibo::monotonicMicros() >= us) return;  // a signal: the caller looks at its stop flag
  }
}

void sleepFor(uint64_t us) { sleepUntil(quibo::monotonicMicros() + us); }

// Whether the link told of news since the last look: its event descriptor,
// read clear without waiting. Always true without a descriptor (-1).
bool linkHasNews(int events) {
  uint64_t count = 0;
  return events < 0 || read(events, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "unknown";
  return std::string(name).substr(0, kMaxNameBytes);
}

StationClaim claimOf(const StationIdentity &self, bool serving) {
  return {self.name, self.host, self.startedNs, serving,
          std::vector<int>(self.robots.begin(), self.robots.end())};
}

// Watches the live stations during the claim window and writes this
// station's claim part way: "" when none stands in the way, else why this
// bridge must not start.
std::string claimRobots(const BusSession &bus, StationWatch &watch, const StationIdentity &self,
                        const std::atomic<bool> &stop) {
  const StationClaim mine = claimOf(self, false);
  const uint64_t start = quibo::monotonicMicros();
  bool claimed = false;
  while (!stop.load() && quibo::monotonicMicros() < start + kClaimWindowUs) {
    if (!claimed && quibo::monotonicMicros() >= start + kClaimListenUs) {
      QuiboBusStation station{};
      readStation(self, false, {}, station);
      dds_write(bus.stationWriter, &station);
      bus.flushWrites();
      claimed = true;
    }
    watch.update();
    for (const StationClaim &other : watch.live()) {
      const std::string conflict = conflictWith(mine, other);
      if (!conflict.empty()) return conflict;
    }
    sleepFor(20 * 1000);
  }
  return "";
}

// The station at work: its robots in the table, who commands them, their
// confirmed deliveries and the robots it leaves to other stations.
class Serving {
 public:
  Serving(BusSession &bus, const Options &options, const StationIdentity &identity,
          StationWatch &watch)
      : bus_(bus),
        options_(options),
        identity_(identity),
        watch_(watch),
        served_(options.robots),
        commanders_(options.robots.size(), uint64_t(options.commandTimeoutMs) * 1000),
        deliveries_(bus.resultWriter, options.station),
        contests_(served_),
        holds_(options.robots.size()) {}

  // The bus's side; the states of the robots' new reports, when `reports`.
  void poll(uint64_t nowUs, bool reports);
  // Stops every robot it commands and waits, within a bound, until each has
  // the stop; returns how many confirmed and how many it commanded.
  std::pair<int, int> stop();

 private:
  void takeStations();
  void takeHolds(uint64_t nowUs);
  void takeCommands(uint64_t nowUs);
  void takeRequests(uint64_t nowUs);
  void stopLeftOrExpired(uint64_t nowUs);
  void stopWheels(int place, uint64_t nowUs);
  void publishNewReports();

  BusSession &bus_;
  const Options &options_;
  const StationIdentity &identity_;
  StationWatch &watch_;
  ServedRobots served_;
  Commanders commanders_;
  Deliveries deliveries_;
  RobotContests contests_;
  Holds holds_;
  std::array<uint64_t, kMaxRobots> published_{};  // reports published, by place
  QuiboBusRobotState state_{};
  QuiboBusStation station_{};
  uint64_t nextStationUs_ = 0;
};

void Serving::poll(uint64_t nowUs, bool reports) {
  takeStations();
  takeHolds(nowUs);
  takeCommands(nowUs);
  takeRequests(nowUs);
  stopLeftOrExpired(nowUs);
  deliveries_.poll(nowUs);
  if (reports) publishNewReports();
  if (nowUs >= nextStationUs_) {
    readStation(identity_, true, contests_.conflicts(), station_);
    dds_write(bus_.stationWriter, &station_);
    holds_.write(bus_.holdsWriter, identity_.name, served_.all());
    nextStationUs_ = nowUs + kStationPeriodUs;
  }
  bus_.flushWrites();  // what this poll wrote, packed into as few datagrams as it fills
}

void Serving::takeStations() {
  if (!watch_.update()) return;
  contests_.apply(contestsOf(claimOf(identity_, true), watch_.live()), [&](int address) {
    const int place = served_.place(address);
    deliveries_.drop(address);
    commanders_.forget(place);
    published_[static_cast<size_t>(place)] = 0;  // its counts start afresh when it comes back
  });
}

// A hold stops the robot at once and keeps it stopped: its commander and
// deadline no longer matter. The station's holds go out at once with its
// Station, so that the page shows them.
void Serving::takeHolds(uint64_t nowUs) {
  std::map<std::string, std::pair<std::vector<int>, std::vector<int>>> changed;  // by holder
  bus::takeSamples<QuiboBusRobotHold>(
      bus_.holdReader, [&](const QuiboBusRobotHold &h, const dds_sample_info_t &info) {
        const int place = info.valid_data ? served_.place(h.address) : -1;
        if (place < 0) return;  // another station's robot
        auto &[held, released] = changed[holderText(h.holder)];
        if (h.hold) {
          if (served_.commands(h.address)) stopWheels(place, nowUs);
          commanders_.forget(place);
          if (holds_.hold(place)) held.push_back(h.address);
        } else if (holds_.release(place)) {
          released.push_back(h.address);
        }
      });
  for (const auto &[holder, robots] : changed) {
    const auto &[held, released] = robots;
    if (!held.empty()) {
      busLine("hold",
              "quibobridge: holding robots " + addressRanges(held) + " at wheels 0 for " + holder);
    }
    if (!released.empty()) {
      busLine("release",
              "quibobridge: released robots " + addressRanges(released) + " for " + holder);
    }
    if (!held.empty() || !released.empty()) nextStationUs_ = 0;
  }
}

void Serving::takeCommands(uint64_t nowUs) {
  bus::takeSamples<QuiboBusRobotCommand>(
      bus_.commandReader, [&](const QuiboBusRobotCommand &c, const dds_sample_info_t &info) {
        if (!info.valid_data || !served_.commands(c.address)) return;  // another station's robot
        if (holds_.held(served_.place(c.address))) return;             // dropped until released
        deliveries_.supersede(c.address, nowUs);
        setCompletePacket(c.address, c.red, c.green, c.blue, c.flags, c.left_speed, c.right_speed,
                          c.small_leds);
        commanders_.commanded(served_.place(c.address), info.publication_handle, nowUs);
      });
}

void Serving::takeRequests(uint64_t nowUs) {
  bus::takeSamples<QuiboBusDeliveryRequest>(
      bus_.requestReader, [&](const QuiboBusDeliveryRequest &r, const dds_sample_info_t &info) {
        if (!info.valid_data || !served_.commands(r.address)) return;
        if (holds_.held(served_.place(r.address))) {
          deliveries_.refuseHeld(r);
          return;
        }
        deliveries_.start(r, nowUs);
        commanders_.commanded(served_.place(r.address), info.publication_handle, nowUs);
      });
}

// A robot must not drive on with nobody steering it: its commander left the
// bus (stopped, or vanished past its lease), or its command is past the
// deadline.
void Serving::stopLeftOrExpired(uint64_t nowUs) {
  QuiboBusWriterEvent events[64];
  for (QuiboBusWriterWatch *writers : {bus_.commandWriters, bus_.requestWriters}) {
    int n = 0;
    while ((n = quibobus_take_writer_events(writers, events, 64)) > 0) {
      for (int i = 0; i < n; ++i) {
        if (events[i].alive) continue;
        for (int place : commanders_.takeLeftBy(events[i].writer)) stopWheels(place, nowUs);
      }
    }
  }
  for (int place : commanders_.takeExpired(nowUs)) stopWheels(place, nowUs);
}

void Serving::stopWheels(int place, uint64_t nowUs) {
  const int address = served_.all()[static_cast<size_t>(place)];
  deliveries_.supersede(address, nowUs);
  setSpeeds(address, 0, 0);
}

// A RobotState for each robot whose count of reports moved since its last one.
void Serving::publishNewReports() {
  const std::vector<int> &robots = served_.all();
  for (size_t i = 0; i < robots.size(); ++i) {
    const int address = robots[i];
    QuiboRobotStats stats{};
    stats.size = sizeof stats;
    if (!served_.commands(address) || getRobotStats(address, &stats) != 0 ||
        stats.reports == published_[i]) {
      continue;
    }
    if (!readRobotState(address, options_.station.c_str(), state_)) continue;
    published_[i] = state_.reports;
    dds_write(bus_.stateWriter, &state_);
  }
}

// The link's stop leaves every robot with what it last received: stop the
// wheels first and wait, within a bound, until each robot has it.
std::pair<int, int> Serving::stop() {
  deliveries_.supersedeAll(quibo::monotonicMicros());
  bus_.flushWrites();
  std::vector<int> robots;
  for (int address : served_.all()) {
    if (!served_.commands(address)) continue;  // another station's for now
    robots.push_back(address);
    setSpeeds(address, 0, 0);
    resetMessageIsSentFlag(address);
  }
  const uint64_t end = quibo::monotonicMicros() + kStopWaitUs;
  int confirmed = 0;
  for (;;) {
    confirmed = 0;
    for (int address : robots) confirmed += messageIsSent(address) == 1 ? 1 : 0;
    if (confirmed == static_cast<int>(robots.size()) || getLinkState() != QUIBO_LINK_RUNNING ||
        quibo::monotonicMicros() >= end) {
      return {confirmed, static_cast<int>(robots.size())};
    }
    sleepFor(5 * 1000);
  }
}

}  // namespace

int runBridge(const Options &options, const std::atomic<bool> &stop) {
  routeDdsLogToBusLines();
  std::string error;
  const std::unique_ptr<BusSession> bus = BusSession::open(error);
  if (!bus) {
    std::fprintf(stderr, "quibobridge: %s\n", error.c_str());
    return kExitFailure;
  }
  const StationIdentity identity{
      options.station,
      hostName(),
      options.baseStation,
      quibo::wallNanos(),
      static_cast<uint32_t>(options.commandTimeoutMs),
      std::vector<int32_t>(options.robots.begin(), options.robots.end())};
  dds_instance_handle_t own = 0;
  dds_get_instance_handle(bus->stationWriter, &own);
  StationWatch watch(bus->stationReader, bus->stationWriters, own);
  const std::string conflict = claimRobots(*bus, watch, identity, stop);
  if (!conflict.empty()) {
    std::fprintf(stderr, "quibobridge: %s; not starting\n", conflict.c_str());
    return kExitRefused;
  }
  if (stop.load()) return kExitOk;

  // Made before the start, so that it tells of the first exchanges. -1 where
  // the link has none: then the counters are read at every pass.
  const int events = getLinkEventFd();
  setPacingMode(options.pacing);
  setLinkPriority(linkPriorityOf(options));
  selectBaseStation(options.baseStation.empty() ? nullptr : options.baseStation.c_str());
  startCommunication(options.robots.data(), static_cast<int>(options.robots.size()));
  std::printf("quibobridge: station %s serves %zu robots on base station %s\n",
              options.station.c_str(), options.robots.size(),
              options.baseStation.empty() ? "(first found)" : options.baseStation.c_str());
  std::fflush(stdout);

  Serving serving(*bus, options, identity, watch);
  uint64_t next = quibo::monotonicMicros();
  while (!stop.load()) {
    const uint64_t now = quibo::monotonicMicros();
    // The counters of all robots only after an exchange that brought news:
    // one pass in four with the exchanges every 4 ms.
    serving.poll(now, linkHasNews(events));
    // After a stall (the machine busy), go on from now rather than catch up.
    next = next + kPollPeriodUs > now ? next + kPollPeriodUs : now + kPollPeriodUs;
    sleepUntil(next);
  }

  std::printf("quibobridge: stopping station %s\n", options.station.c_str());
  const auto [confirmed, commanded] = serving.stop();
  stopCommunication();
  flushBusLines();
  std::printf("quibobridge: station %s stopped; %d of %d robots confirmed at rest\n",
              options.station.c_str(), confirmed, commanded);
  std::fflush(stdout);
  return kExitOk;
}

}  // namespace bridge
