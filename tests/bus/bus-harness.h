// What the tests of programs on the bus share: a private loopback-only DDS
// domain, started programs with their output in files, and the test's own
// view of the bus, collected in the background.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "participant.h"
#include "source-clocks.h"

namespace bustest {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Sets CYCLONEDDS_URI for this process and the programs it starts: only the
// loopback interface, no multicast, unicast discovery to 127.0.0.1, and a
// discovery tag of this process's own, so that tests running side by side
// never meet. Once per process, before its first participant.
void useLoopbackBus();

// The environment of a program whose machine's wall clock is off by
// seconds (wall-clock-shift.c); its monotonic clock is left alone.
std::vector<std::pair<std::string, std::string>> wallClockShiftedBy(int seconds);

// A started program; its standard output and error go to one file.
class Program {
 public:
  Program(const std::string &path, const std::vector<std::string> &args,
          const std::vector<std::pair<std::string, std::string>> &env,
          const std::string &outputFile);
  ~Program();  // kills it if it still runs
  Program(const Program &) = delete;
  Program &operator=(const Program &) = delete;

  void signal(int sig) const;
  // Its exit status once it exited normally within bound; nullopt otherwise
  // (still running, or ended by a signal).
  std::optional<int> waitExit(milliseconds bound);
  std::string output() const;
  bool running() const { return pid_ > 0 && !status_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;  // raw wait status once reaped
  std::string outputFile_;
};

struct RobotRecord {
  uint64_t samples = 0;        // since the last resetCounts()
  QuiboBusRobotState first{};  // the first sample since then
  QuiboBusRobotState last{};
  Clock::time_point lastAt{};
  // How old the last sample's report was when the test took it, on the
  // test's own clock (bus::SourceClocks): whatever the station's clock says.
  int64_t lastAgeMs = 0;
  // The writer of the last sample went (its station stopped or vanished),
  // and no sample came since.
  std::optional<Clock::time_point> goneAt;
};

struct ConflictRecord {
  int address = 0;
  std::string station;
  bool yielded = false;
  bool operator==(const ConflictRecord &) const = default;
};

struct StationRecord {
  bool alive = false;  // from its first sample until its writer goes
  bool serving = false;
  std::string host;
  std::vector<int> robots;
  std::vector<ConflictRecord> conflicts;
  std::vector<int> held;  // its robots held at wheels 0, from its StationHolds
  uint32_t commandTimeoutMs = 0;
  int linkState = 0;
  Clock::time_point changedAt{};  // when alive last changed
};

// The test's own participant: reads states, stations and delivery results
// on a background thread, and writes commands and delivery requests.
class BusView {
 public:
  BusView();
  ~BusView();
  BusView(const BusView &) = delete;
  BusView &operator=(const BusView &) = delete;

  std::optional<RobotRecord> robot(int address) const;
  std::optional<StationRecord> station(const std::string &name) const;
  std::vector<QuiboBusDeliveryResult> results() const;
  void resetCounts();
  // Every sample of the robot from now on, in the order they came.
  void trace(int address);
  std::vector<QuiboBusRobotState> traced(int address) const;
  // Every robot with a sample since the last resetCounts().
  std::map<int, RobotRecord> robots() const;

  // Readers matched by the command and the request writer: a bridge takes
  // what is written only once it has matched.
  int commandReaders() const;
  int requestReaders() const;
  void command(const QuiboBusRobotCommand &command) const;
  // DDS_RETCODE_OK once written.
  dds_return_t request(const QuiboBusDeliveryRequest &request) const;
  // The command writer leaves the bus, as a controller that stops.
  void dropCommandWriter();

 private:
  void collect();

  std::unique_ptr<bus::Participant> participant_;
  dds_entity_t states_ = 0;
  dds_entity_t stations_ = 0;
  QuiboBusWriterWatch *stateWriters_ = nullptr;
  QuiboBusWriterWatch *stationWriters_ = nullptr;
  dds_entity_t results_ = 0;
  dds_entity_t holds_ = 0;
  dds_entity_t commands_ = 0;
  dds_entity_t requests_ = 0;
  mutable std::mutex mutex_;
  std::map<int, RobotRecord> robots_;
  std::map<int, dds_instance_handle_t> robotWriters_;  // of each robot's last sample
  bus::SourceClocks stateClocks_;
  std::map<int, std::vector<QuiboBusRobotState>> traces_;
  std::map<std::string, StationRecord> stationRecords_;
  std::map<dds_instance_handle_t, std::string> stationWriterNames_;
  std::vector<QuiboBusDeliveryResult> resultRecords_;
  std::atomic<bool> stop_{false};
  std::thread collector_;
};

}  // namespace bustest
