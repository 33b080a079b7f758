// The shared harness of the tests of programs on the bus.
#include "bus-harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "poll-until.h"
#include "take-samples.h"

// Gives a test process its own bus, runs programs on it and records what they publish there.
// useLoopbackBus has to come first, because the participant in BusView and the children started by
// Program take their DDS configuration from the environment. Program copies that environment at
// the start, sends the child's output to a file and reaps the child. A thread of BusView calls
// collect with pauses of 5 ms; it drains the DDS readers into maps under mutex_, and the queries
// return copies made under the same lock. Commands and requests bypass the maps and go straight to
// their DDS writers.
extern char **environ;

namespace bustest {

void useLoopbackBus() {
  // The domain id spreads test processes over domains 1..200 (every port
  // stays within 16 bits); the discovery tag keeps two that land on the same
  // domain apart, and the larger participant index range leaves room for both.
  const int domain = 1 + static_cast<int>(getpid() % 200);
  // The clock count keeps the tag distinct even when a later process gets the same pid. Pid 4321,
  // for example, gives domain 1 + 121 = 122.
  const std::string tag = "quibotest-" + std::to_string(getpid()) + "-" +
                          std::to_string(Clock::now().time_since_epoch().count());
  const std::string uri = "<CycloneDDS><Domain Id=\"" + std::to_string(domain) +
                          "\"><General><Interfaces><NetworkInterface name=\"lo\"/></Interfaces>"
                          "<AllowMulticast>false</AllowMulticast></General><Discovery><Tag>" +
                          tag +
                          "</Tag><Peers><Peer address=\"127.0.0.1\"/></Peers><ParticipantIndex>auto"
                          "</ParticipantIndex><MaxAutoParticipantIndex>40</MaxAutoParticipantIndex>"
                          "</Discovery></Domain></CycloneDDS>";
  // Replaces any value already set. setenv is not thread-safe against readers of the environment,
  // one more reason to call this before other threads start.
  setenv("CYCLONEDDS_URI", uri.c_str(), 1);
}

// The pairs are meant for Program's env, which replaces variables of the same name. ASAN_OPTIONS
// therefore has to carry the inherited options along, with the new one appended after a colon; an
// inherited LD_PRELOAD is dropped.
std::vector<std::pair<std::string, std::string>> wallClockShiftedBy(int seconds) {
  return {{"LD_PRELOAD", QUIBO_WALL_CLOCK_SHIFT_PRELOAD},
          {"QUIBO_TEST_WALL_SHIFT_S", std::to_string(seconds)},
          // The sanitizer's runtime comes first all the same.
          {"ASAN_OPTIONS", std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") +
                               ":verify_asan_link_order=0"}};
}

// Starts path as given, without a search of PATH, and passes it as argv[0]. Entries in env win
// over inherited ones. Throws if the spawn fails.
Program::Program(const std::string &path, const std::vector<std::string> &args,
                 const std::vector<std::pair<std::string, std::string>> &env,
                 const std::string &outputFile)
    : outputFile_(outputFile) {
  std::vector<std::string> environment;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // The "=" makes the whole name match: LD_PRELOAD does not displace a variable that merely
    // begins with it.
    for (const auto &[name, value] : env) replaced |= entry.starts_with(name + "=");
    if (!replaced) environment.push_back(entry);
  }
  for (const auto &[name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char *> envp;
  // envp points into the strings of environment, so that vector must be complete by now: growing
  // it later could move them. The same holds for argv and argStrings.
  for (std::string &e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{path};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The actions run in the order added, so descriptor 1 is already the file here. Duplicating it
  // makes both streams share one offset, and neither overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int failed = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + path + ": " + std::strerror(failed));
}

// SIGKILL cannot be caught, so the blocking wait ends, and it leaves no zombie. A child already
// reaped is skipped, as its pid may belong to another process by now.
Program::~Program() {
  if (!running()) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

void Program::signal(int sig) const {
  if (running()) kill(pid_, sig);
}

// The raw status is kept in status_, since a child can be reaped only once; later calls answer
// from it. A child ended by a signal gives nullopt too, but running() is then false.
std::optional<int> Program::waitExit(milliseconds bound) {
  quibo::test::pollUntil(
      [&] {
        if (status_) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_.has_value();
      },
      bound);
  if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
  return WEXITSTATUS(*status_);
}

std::string Program::output() const {
  std::ifstream in(outputFile_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

BusView::BusView() {
  std::string error;
  participant_ = bus::Participant::join(error);
  if (!participant_) throw std::runtime_error("cannot join the test's DDS domain: " + error);
  bus::Participant &p = *participant_;
  // Deeper than a controller's reader: the tests count samples, and a robot
  // alone in its group reports every 4 ms.
  dds_qos_t *qos = quibobus_create_qos(QUIBO_TOPIC_ROBOT_STATE, 0);
  // At one report every 4 ms, 20000 samples cover 80 s.
  dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, 20000);
  states_ = p.watchedReader(QUIBO_TOPIC_ROBOT_STATE, "state reader", &stateWriters_, qos);
  dds_delete_qos(qos);
  stations_ = p.watchedReader(QUIBO_TOPIC_STATION, "station reader", &stationWriters_);
  results_ = p.reader(QUIBO_TOPIC_DELIVERY_RESULT, "result reader");
  holds_ = p.reader(QUIBO_TOPIC_STATION_HOLDS, "station holds reader");
  commands_ = p.writer(QUIBO_TOPIC_ROBOT_COMMAND, "command writer");
  requests_ = p.writer(QUIBO_TOPIC_DELIVERY_REQUEST, "request writer");
  if (p.failed()) throw std::runtime_error(p.error());
  // Started last: collect uses the readers and watches made above, and a throw before this point
  // leaves no thread to join.
  collector_ = std::thread([this] {
    while (!stop_.load()) {
      collect();
      std::this_thread::sleep_for(milliseconds(5));
    }
  });
}

// The thread must be joined before the members it uses are destroyed.
BusView::~BusView() {
  stop_.store(true);
  collector_.join();
}

// Runs on the collector thread only. One pair of times, steady and wall clock, serves the whole
// pass.
void BusView::collect() {
  const auto now = Clock::now();
  const int64_t takenNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  std::lock_guard lock(mutex_);
  bus::takeSamples<QuiboBusRobotState>(states_, [&](const QuiboBusRobotState &s,
                                                    const dds_sample_info_t &info) {
    if (!info.valid_data) return;
    RobotRecord &r = robots_[s.address];
    if (r.samples++ == 0) r.first = s;
    r.last = s;
    r.lastAt = now;
    // The clock observation comes first, so that the conversion below can already use this sample.
    // An age of 12.9 ms is stored as 12.
    stateClocks_.observe(info.publication_handle, info.source_timestamp, takenNs, true);
    const int64_t stampNs = int64_t{s.stamp_sec} * 1000000000 + s.stamp_nanosec;
    r.lastAgeMs =
        (takenNs - stateClocks_.onReaderClock(info.publication_handle, stampNs, takenNs)) / 1000000;
    r.goneAt.reset();
    robotWriters_[s.address] = info.publication_handle;
    // Only addresses for which trace() made an entry are recorded.
    const auto trace = traces_.find(s.address);
    if (trace != traces_.end()) trace->second.push_back(s);
  });
  bus::takeSamples<QuiboBusStation>(
      stations_, [&](const QuiboBusStation &s, const dds_sample_info_t &info) {
        if (!info.valid_data) return;
        StationRecord &r = stationRecords_[s.name];
        if (!r.alive) r.changedAt = now;
        r.alive = true;
        r.serving = s.serving;
        r.host = s.host;
        r.commandTimeoutMs = s.command_timeout_ms;
        r.linkState = s.link_state;
        r.robots.assign(s.robots._buffer, s.robots._buffer + s.robots._length);
        r.conflicts.clear();
        for (uint32_t i = 0; i < s.conflicts._length; ++i) {
          const QuiboBusRobotConflict &c = s.conflicts._buffer[i];
          r.conflicts.push_back({c.address, c.station, c.yielded});
        }
        // Writer events carry just a handle; this map leads from it back to the station's name.
        stationWriterNames_[info.publication_handle] = s.name;
      });
  bus::takeSamples<QuiboBusStationHolds>(
      holds_, [&](const QuiboBusStationHolds &s, const dds_sample_info_t &info) {
        if (!info.valid_data) return;
        // Holds may arrive before the station's own sample; the record then exists with alive
        // still false.
        stationRecords_[s.station].held.assign(s.held._buffer, s.held._buffer + s.held._length);
      });
  // After the samples: a writer that wrote and then went is gone.
  QuiboBusWriterEvent events[64];
  int n = 0;
  // Events come in batches of up to 64, so the loop asks again until none is left.
  while ((n = quibobus_take_writer_events(stationWriters_, events, 64)) > 0) {
    for (int i = 0; i < n; ++i) {
      const auto name = stationWriterNames_.find(events[i].writer);
      if (events[i].alive || name == stationWriterNames_.end()) continue;
      StationRecord &r = stationRecords_[name->second];
      if (r.alive) r.changedAt = now;
      r.alive = false;
      stationWriterNames_.erase(name);
    }
  }
  while ((n = quibobus_take_writer_events(stateWriters_, events, 64)) > 0) {
    for (int i = 0; i < n; ++i) {
      if (events[i].alive) continue;
      // One writer can report several robots, and all whose last sample came from it are marked. A
      // robot since reported by another writer is left alone.
      for (const auto &[address, writer] : robotWriters_) {
        RobotRecord &r = robots_[address];
        if (writer == events[i].writer && !r.goneAt) r.goneAt = now;
      }
    }
  }
  bus::takeSamples<QuiboBusDeliveryResult>(
      results_, [&](const QuiboBusDeliveryResult &s, const dds_sample_info_t &info) {
        if (info.valid_data) resultRecords_.push_back(s);
      });
}

std::optional<RobotRecord> BusView::robot(int address) const {
  std::lock_guard lock(mutex_);
  const auto it = robots_.find(address);
  if (it == robots_.end() || it->second.samples == 0) return std::nullopt;
  return it->second;
}

std::optional<StationRecord> BusView::station(const std::string &name) const {
  std::lock_guard lock(mutex_);
  const auto it = stationRecords_.find(name);
  if (it == stationRecords_.end()) return std::nullopt;
  return it->second;
}

std::vector<QuiboBusDeliveryResult> BusView::results() const {
  std::lock_guard lock(mutex_);
  return resultRecords_;
}

// Keeps the records but hides them from robot() and robots() until the next sample, which also
// becomes the new first.
void BusView::resetCounts() {
  std::lock_guard lock(mutex_);
  for (auto &[address, r] : robots_) r.samples = 0;
}

// Creating the entry is what switches recording on in collect; a repeated call discards the
// samples so far.
void BusView::trace(int address) {
  std::lock_guard lock(mutex_);
  traces_[address].clear();
}

std::vector<QuiboBusRobotState> BusView::traced(int address) const {
  std::lock_guard lock(mutex_);
  const auto it = traces_.find(address);
  return it == traces_.end() ? std::vector<QuiboBusRobotState>{} : it->second;
}

std::map<int, RobotRecord> BusView::robots() const {
  std::lock_guard lock(mutex_);
  std::map<int, RobotRecord> seen;
  for (const auto &[address, r] : robots_) {
    if (r.samples > 0) seen.emplace(address, r);
  }
  return seen;
}

// status starts at zero, so a failed query, as after dropCommandWriter, counts as no readers.
int BusView::commandReaders() const {
  dds_publication_matched_status_t status{};
  dds_get_publication_matched_status(commands_, &status);
  return static_cast<int>(status.current_count);
}

int BusView::requestReaders() const {
  dds_publication_matched_status_t status{};
  dds_get_publication_matched_status(requests_, &status);
  return static_cast<int>(status.current_count);
}

void BusView::command(const QuiboBusRobotCommand &command) const { dds_write(commands_, &command); }

dds_return_t BusView::request(const QuiboBusDeliveryRequest &request) const {
  return dds_write(requests_, &request);
}

void BusView::dropCommandWriter() {
  dds_delete(commands_);
  commands_ = 0;
}

}  // namespace bustest
