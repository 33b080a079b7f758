// The bridge's life: claim, serve, stop. One thread polls the DDS readers
// every millisecond, well inside the link's 4 ms exchange period, and reads
// the robots' counters only in the passes that follow an exchange with news
// (the link's event descriptor tells), so every decoded report is published
// before the robot's next one.
#include "bridge.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "beat.h"
#include "bridge-lines.h"
#include "bus-session.h"
#include "claim.h"
#include "clocks.h"
#include "commanders.h"
#include "deliveries.h"
#include "fleet-summary.h"
#include "holds.h"
#include "late-requests.h"
#include "leaving-writers.h"
#include "quibolink.h"
#include "robot-contests.h"
#include "robot-report.h"
#include "served-robots.h"
#include "source-clocks.h"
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
constexpr int64_t kSummaryPeriodNs = int64_t{QUIBOBUS_SUMMARY_PERIOD_MS} * 1000 * 1000;
constexpr uint64_t kStopWaitUs = 2000 * 1000;
constexpr uint64_t kLeaseUs = QUIBOBUS_LEASE_MS * 1000;
// A poll this late follows a stall (the process stopped, or the machine far
// too busy): the bus went on without this bridge meanwhile.
constexpr uint64_t kStallUs = 500 * 1000;
// After a stall, writers whose lease seems to have lapsed have this long to
// be heard again before they count as gone: two of their leases, and a
// second more for a machine too busy to hear them at once.
constexpr uint64_t kStallGraceUs = 2 * kLeaseUs + 1000 * 1000;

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

// This station's own claim, as the others see it.
StationClaim claimOf(const StationIdentity &self, const std::array<uint8_t, 16> &guid, bool serving,
                     bool linkRuns) {
  return {self.name,
          self.host,
          static_cast<int64_t>(self.startUs),
          serving,
          linkRuns,
          guid,
          std::vector<int>(self.robots.begin(), self.robots.end())};
}

std::array<uint8_t, 16> guidOf(dds_entity_t participant) {
  dds_guid_t guid{};
  dds_get_guid(participant, &guid);
  std::array<uint8_t, 16> bytes{};
  std::copy(std::begin(guid.v), std::end(guid.v), bytes.begin());
  return bytes;
}

int64_t wallNanosNow() { return quibo::wallNanos(); }

// Watches the live stations during the claim window and writes this
// station's claim part way: "" when none stands in the way, else why this
// bridge must not start.
std::string claimRobots(const BusSession &bus, StationWatch &watch, const StationIdentity &self,
                        const std::atomic<bool> &stop) {
  const StationClaim mine = claimOf(self, guidOf(bus.participant->handle()), false, false);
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
    watch.update(quibo::monotonicMicros());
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
        guid_(guidOf(bus.participant->handle())),
        served_(options.robots),
        commanders_(options.robots.size(), uint64_t(options.commandTimeoutMs) * 1000),
        deliveries_(bus.resultWriter, options.station, answeredElsewhere_),
        contests_(served_),
        summary_(options.station, served_, quibo::monotonicMicros()),
        holds_(options.robots.size()) {
    dds_get_instance_handle(bus.resultWriter, &ownResults_);
  }

  // The bus's side; the states of the robots' new reports, when `reports`.
  void poll(uint64_t nowUs, bool reports);
  // Stops every robot it commands and waits, within a bound, until each has
  // the stop; returns how many confirmed and how many it commanded.
  std::pair<int, int> stop();

 private:
  void noticeStall(uint64_t nowUs);
  void takeStations(uint64_t nowUs);
  void takeHolds(uint64_t nowUs);
  void takeResults();
  void takeCommands(uint64_t nowUs);
  void takeRequests(uint64_t nowUs, bool onTime);
  void startLateRequests(uint64_t nowUs);
  void startRequest(const QuiboBusDeliveryRequest &r, dds_instance_handle_t writer, uint64_t ageUs,
                    uint64_t nowUs);
  void takeWriterEvents(uint64_t nowUs);
  void stopLeftOrExpired(uint64_t nowUs);
  void stopWheels(int place, uint64_t nowUs);
  void publishNewReports();

  BusSession &bus_;
  const Options &options_;
  const StationIdentity &identity_;
  StationWatch &watch_;
  const std::array<uint8_t, 16> guid_;
  ServedRobots served_;
  Commanders commanders_;
  AnsweredElsewhere answeredElsewhere_;
  Deliveries deliveries_;
  RobotContests contests_;
  FleetSummary summary_;
  Holds holds_;
  bus::SourceClocks requesterClocks_;
  LeavingWriters leavingCommanders_{LeavingWriters::Silent::kPresent};
  dds_instance_handle_t ownResults_ = 0;
  std::array<uint64_t, kMaxRobots> published_{};  // reports published, by place
  QuiboBusRobotState state_{};
  QuiboBusStation station_{};
  uint64_t nextStationUs_ = 0;
  uint64_t nextSummaryUs_ = 0;
  uint64_t lastPollUs_ = 0;
  bool timely_ = true;  // this poll follows the last one closely
  LateRequests late_;
  std::set<dds_instance_handle_t> lapsed_;                // commanders seen leaving, not back
  std::map<dds_instance_handle_t, uint64_t> cameBackUs_;  // when a lapsed one was heard again
  std::array<uint64_t, kMaxRobots> commandedUs_{};        // of the last command taken, by place
  bool linkRan_ = false;                                  // the link's state at the last contest
};

void Serving::poll(uint64_t nowUs, bool reports) {
  noticeStall(nowUs);
  takeStations(nowUs);
  takeHolds(nowUs);
  takeResults();
  takeWriterEvents(nowUs);
  takeCommands(nowUs);
  // Requests taken at once teach their writers' clocks; those of a stall do not.
  takeRequests(nowUs, timely_);
  startLateRequests(nowUs);
  stopLeftOrExpired(nowUs);
  for (int place : served_.finishLeaving(nowUs)) commanders_.forget(place);
  deliveries_.poll(nowUs);
  if (reports) publishNewReports();
  if (nowUs >= nextStationUs_) {
    readStation(identity_, true, contests_.conflicts(), station_);
    dds_write(bus_.stationWriter, &station_);
    holds_.write(bus_.holdsWriter, identity_.name, served_.all());
    nextStationUs_ = nowUs + kStationPeriodUs;
  }
  if (nowUs >= nextSummaryUs_) {
    dds_write(bus_.summaryWriter, &summary_.read(nowUs));
    // On the beat of the wall clock's tenths of a second, which readers
    // such as quibodash follow.
    nextSummaryUs_ =
        nowUs +
        static_cast<uint64_t>(
            bus::nsUntilBeat(quibo::wallNanos(), kSummaryPeriodNs, 0, kSummaryPeriodNs / 2) / 1000);
  }
  bus_.flushWrites();  // what this poll wrote, packed into as few datagrams as it fills
}

// A poll long after the last one: the bridge stood still while the bus went
// on. Its commanders' leases seem to have lapsed, its robots' commands to be
// past the deadline, and other stations may have taken robots and answered
// requests meanwhile.
void Serving::noticeStall(uint64_t nowUs) {
  const uint64_t gapUs = lastPollUs_ == 0 ? 0 : nowUs - lastPollUs_;
  lastPollUs_ = nowUs;
  timely_ = gapUs < kStallUs;
  if (timely_) return;
  commanders_.credit(gapUs);
  leavingCommanders_.holdUntil(nowUs + kStallGraceUs);
  watch_.holdGoneUntil(nowUs + kStallGraceUs);
  busLine("stall", "quibobridge: the bridge stood still for " + std::to_string(gapUs / 1000) +
                       " ms; reading the bus again before it acts on the requests of meanwhile");
}

void Serving::takeStations(uint64_t nowUs) {
  const bool linkRuns = getLinkState() == QUIBO_LINK_RUNNING;
  if (!watch_.update(nowUs) && linkRuns == linkRan_) return;
  linkRan_ = linkRuns;
  contests_.apply(
      contestsOf(claimOf(identity_, guid_, true, linkRuns), watch_.live()),
      [&](int address) {
        deliveries_.drop(address);
        // its counts start afresh when it comes back
        published_[static_cast<size_t>(served_.place(address))] = 0;
      },
      nowUs);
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

void Serving::takeResults() {
  bus::takeSamples<QuiboBusDeliveryResult>(
      bus_.resultReader, [&](const QuiboBusDeliveryResult &r, const dds_sample_info_t &info) {
        if (info.valid_data && info.publication_handle != ownResults_)
          answeredElsewhere_.heard(r.request_id);
      });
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
        commandedUs_[static_cast<size_t>(served_.place(c.address))] = nowUs;
      });
}

// A request's age counts from its source time, on this bridge's clock as
// far as the requester's clock is known (bus::SourceClocks).
void Serving::takeRequests(uint64_t nowUs, bool onTime) {
  const int64_t takenNs = wallNanosNow();
  bus::takeSamples<QuiboBusDeliveryRequest>(
      bus_.requestReader, [&](const QuiboBusDeliveryRequest &r, const dds_sample_info_t &info) {
        if (!info.valid_data) return;
        const dds_instance_handle_t writer = info.publication_handle;
        requesterClocks_.observe(writer, info.source_timestamp, takenNs, onTime);
        if (!served_.commands(r.address)) return;
        const int64_t writtenNs =
            requesterClocks_.onReaderClock(writer, info.source_timestamp, takenNs);
        const uint64_t ageUs =
            writtenNs < takenNs ? static_cast<uint64_t>(takenNs - writtenNs) / 1000 : 0;
        const auto back = cameBackUs_.find(writer);
        const bool late = ageUs >= kLateRequestUs ||
                          (back != cameBackUs_.end() && nowUs < back->second + kLateHoldUs);
        if (late && ageUs < uint64_t{r.timeout_ms} * 1000) {
          late_.hold({r, writer, nowUs, ageUs});
        } else {
          startRequest(r, writer, ageUs, nowUs);
        }
      });
}

void Serving::startRequest(const QuiboBusDeliveryRequest &r, dds_instance_handle_t writer,
                           uint64_t ageUs, uint64_t nowUs) {
  if (holds_.held(served_.place(r.address))) {
    deliveries_.refuseHeld(r);
    return;
  }
  if (!deliveries_.start(r, ageUs, nowUs)) return;
  const size_t place = static_cast<size_t>(served_.place(r.address));
  commanders_.commanded(static_cast<int>(place), writer, nowUs);
  commandedUs_[place] = nowUs;
}

// A late request whose wait is over: answered by another station, or its
// robot another's now, it is left to them; one that a later command
// replaced is superseded; the others go on as if they came now, with the
// time they waited counted against their time-out.
void Serving::startLateRequests(uint64_t nowUs) {
  for (const LateRequest &late : late_.due(nowUs)) {
    const QuiboBusDeliveryRequest &r = late.request;
    if (!served_.commands(r.address)) continue;
    const uint64_t ageUs = late.ageUs + (nowUs - late.takenUs);
    if (commandedUs_[static_cast<size_t>(served_.place(r.address))] > late.takenUs) {
      deliveries_.answerSuperseded(r, ageUs);
    } else {
      startRequest(r, late.writer, ageUs, nowUs);
    }
  }
}

// A commander that comes back after it seemed gone (its lease lapsed: a
// split of the network, or this bridge's stall) was out of reach for a
// while: what it sent meanwhile, and comes now, may have reached another
// station that took its robots, so its requests wait as late ones do.
void Serving::takeWriterEvents(uint64_t nowUs) {
  QuiboBusWriterEvent events[64];
  for (QuiboBusWriterWatch *writers : {bus_.commandWriters, bus_.requestWriters}) {
    int n = 0;
    while ((n = quibobus_take_writer_events(writers, events, 64)) > 0) {
      for (int i = 0; i < n; ++i) {
        const dds_instance_handle_t writer = events[i].writer;
        leavingCommanders_.changed(writer, events[i].alive, nowUs);
        if (!events[i].alive) {
          lapsed_.insert(writer);
        } else if (lapsed_.erase(writer) > 0) {
          cameBackUs_[writer] = nowUs;
        }
      }
    }
  }
  std::erase_if(cameBackUs_, [&](const auto &back) { return nowUs >= back.second + kLateHoldUs; });
}

// A robot must not drive on with nobody steering it: its commander left the
// bus (stopped, or vanished past its lease), or its command is past the
// deadline.
void Serving::stopLeftOrExpired(uint64_t nowUs) {
  for (const dds_instance_handle_t writer : leavingCommanders_.due(nowUs)) {
    requesterClocks_.forget(writer);
    for (int place : commanders_.takeLeftBy(writer)) stopWheels(place, nowUs);
  }
  for (int place : commanders_.takeExpired(nowUs)) stopWheels(place, nowUs);
}

void Serving::stopWheels(int place, uint64_t nowUs) {
  const int address = served_.all()[static_cast<size_t>(place)];
  deliveries_.supersede(address, nowUs);
  setSpeeds(address, 0, 0);
}

// A RobotState for each robot whose count of reports moved since its last one;
// the summary learns the kinds of report that came from them.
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
    summary_.reported(static_cast<int>(i), state_.report_kind, state_.reports);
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
      quibo::monotonicMicros(),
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
