// The transport of the simulator variant of the library: the same
// functions as the libusb transport, answered by the simulated base station,
// or by a recording of the link (QUIBO_SIM_REPLAY). The link opens with the
// settings of the QUIBO_SIM_ variables.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "after-fork.h"
#include "clock.h"
#include "command-difference.h"
#include "messages.h"
#include "periodic-picture.h"
#include "problem-lines.h"
#include "replay.h"
#include "sim-view.h"
#include "simulation.h"
#include "transport.h"
#include "usb-records.h"

namespace {

// libusb's codes, so that the library reads the simulator's failures as it
// reads the real ones.
constexpr int kErrorIo = -1;
constexpr int kErrorInvalidParam = -2;
constexpr int kErrorNoDevice = -4;
constexpr int kErrorTimeout = -7;
constexpr int kErrorOverflow = -8;
constexpr int kErrorPipe = -9;
constexpr int kErrorInterrupted = -10;

constexpr std::chrono::milliseconds kPictureInterval{1000};

struct SimLink {
  // Guards the simulation and the pending command: the link's open and close
  // run on the caller's thread, the transfers on the communication thread,
  // the picture writer and a look from anywhere.
  std::mutex mutex;
  std::unique_ptr<sim::Simulation> simulation;
  uint8_t pendingCommand[sim::kPacketBytes] = {};
  bool commandPending = false;
  // QUIBO_SIM_UNPLUG: while the monotonic clock is in [awayFromUs,
  // awayUntilUs) the base station is gone; the link lets go of it at its next
  // transfer and holds it again at its first attempt after the end.
  uint64_t awayFromUs = UINT64_MAX;
  uint64_t awayUntilUs = 0;
  bool held = false;
  // QUIBO_SIM_REPLAY: the recording that answers in place of the robots and
  // the exchange under way (taken at the send, answered at the receive).
  // Each start plays the next run of the link in the file (replayRuns counts
  // the starts that played it); the end of a run is the base station gone
  // for good, and the first command of a run that differs from the recorded
  // one is told once.
  std::unique_ptr<sim::Replay> replay;
  std::optional<sim::RecordedExchange> replaying;
  std::string replayPath;
  int replayRuns = 0;
  bool replayEnded = false;
  bool differenceTold = false;
  // Only the link's open and close touch this, on the caller's thread.
  std::unique_ptr<sim::PeriodicPicture> picture;
};

// Made once and never destroyed: a program may return from main without
// stopping the link, and its communication thread can then still be inside an
// exchange while the process runs its exit handlers.
SimLink &simLink() {
  static SimLink *const link = new SimLink;
  return *link;
}

// Raised by the stop, lowered by the next open.
std::atomic<bool> interrupted{false};
constexpr uint64_t kSliceUs = 5000;

// With the link's mutex held: whether transfers reach the simulated base
// station.
bool stationThere(SimLink &link) {
  if (link.held) {
    const uint64_t now = monotonicMicros();
    link.held = !(now >= link.awayFromUs && now < link.awayUntilUs);
  }
  return link.held;
}

#if !defined(_WIN32)
// A program that ends with the link up: its picture writer is ended, so that
// it leaves no half-written temporary file, and the picture of the end is
// written. The simulation stays, as the communication thread may still be in
// an exchange. On Windows the other threads are already gone when a DLL's
// statics are destroyed, and a lock one of them held would never be released:
// there the last periodic picture stands.
struct PictureAtExit {
  ~PictureAtExit() {
    SimLink &link = simLink();
    link.picture.reset();
    std::lock_guard<std::mutex> lock(link.mutex);
    std::string error;
    if (link.simulation && !link.simulation->finish(error)) {
      reportDetail(Message::SimulatorProblem, error.c_str());
    }
  }
} pictureAtExit;
#endif

const char *environment(const char *name) { return std::getenv(name); }

// Whether the settings' base stations include the one the link is to open.
bool stationPresent(const sim::Settings &settings, std::string &error) {
  char id[kBaseStationIdBytes];
  selectedBaseStation(id);
  for (int k = 1; k <= settings.stations; ++k) {
    if (id[0] == '\0' || sim::stationPath(k) == id || sim::stationSerial(k) == id) return true;
  }
  error = id[0] ? std::string("no simulated base station '") + id + "'"
                : "no simulated base station (QUIBO_SIM_STATIONS=0)";
  return false;
}

// With the link's mutex held, at a send: the recording's next exchange, its
// command compared with the one going out now. False at the run's end: the
// base station goes away and does not come back.
bool takeRecordedExchange(SimLink &link, const unsigned char *command) {
  link.replaying = link.replay->next();
  if (!link.replaying) {
    link.replayEnded = true;
    link.held = false;
    return false;
  }
  if (link.differenceTold) return true;
  const auto difference =
      sim::firstDifference(link.replaying->command,
                           std::span<const uint8_t, sim::kPacketBytes>(command, sim::kPacketBytes));
  if (!difference) return true;
  link.differenceTold = true;
  char line[512];
  const std::string where =
      difference->slot < 0 ? std::string() : ", slot " + std::to_string(difference->slot);
  std::snprintf(line, sizeof line,
                "replay of '%s' differs at exchange %d (frame %d)%s, %s: recorded %ld, now %ld",
                link.replayPath.c_str(), link.replaying->number, link.replaying->frame,
                where.c_str(), difference->field.c_str(), difference->recorded, difference->now);
  reportDetail(Message::SimulatorProblem, line);
  return true;
}

// With the link's mutex held, at a receive: the recorded reply, failures
// as the libusb transport gives them (usbmon's status back to libusb's code).
int answerFromRecording(SimLink &link, unsigned char *buf, int len) {
  const sim::RecordedReply reply = link.replaying->reply;
  link.replaying.reset();
  switch (reply.status) {
    case 0:
      break;
    case urb::kNoDevice:
    case urb::kShutDown:
      link.held = false;  // gone in the recording: back at the next attempt
      return kErrorNoDevice;
    case urb::kCancelled:
    case urb::kReset:
      return kErrorInterrupted;  // cancelled, by that run's stop
    case urb::kTimedOut:
      report(Message::ReadFailed, kErrorTimeout);
      return kErrorTimeout;
    case urb::kStall:
      report(Message::ReadFailed, kErrorPipe);
      return kErrorPipe;
    case urb::kOverflow:
      report(Message::ReadFailed, kErrorOverflow);
      return kErrorOverflow;
    case urb::kShort:
      report(Message::ShortRead, 0);
      return -1;
    default:
      report(Message::ReadFailed, kErrorIo);
      return kErrorIo;
  }
  if (len < reply.length) {
    std::memcpy(buf, reply.bytes, static_cast<size_t>(len));
    report(Message::ReadFailed, kErrorOverflow);
    return kErrorOverflow;
  }
  std::memcpy(buf, reply.bytes, static_cast<size_t>(reply.length));
  if (reply.length < len) {
    report(Message::ShortRead, reply.length);
    return -1;
  }
  return 0;
}

}  // namespace

int openCommunication(unsigned) {
  // The simulation's own problems are the library's lines too.
  sim::setProblemSink([](const char *text) { reportDetail(Message::SimulatorProblem, text); });
  SimLink &link = simLink();
  link.picture.reset();
  std::lock_guard<std::mutex> lock(link.mutex);
  link.simulation.reset();
  link.commandPending = false;
  interrupted.store(false);
  sim::Settings settings;
  std::string error;
  if (sim::readSettings(environment, settings, error) && stationPresent(settings, error)) {
    link.simulation = sim::Simulation::create(settings, error);
  }
  link.replay.reset();
  link.replaying.reset();
  link.replayEnded = link.differenceTold = false;
  if (link.simulation && !settings.replayPath.empty()) {
    if (settings.replayPath != link.replayPath) {
      link.replayPath = settings.replayPath;
      link.replayRuns = 0;
    }
    std::string why;
    link.replay = sim::openReplay(link.replayPath, link.replayRuns++, why);
    if (!link.replay) {
      error = "QUIBO_SIM_REPLAY '" + link.replayPath + "': " + why;
      link.simulation.reset();
    }
  }
  link.held = link.simulation != nullptr;
  link.awayFromUs = UINT64_MAX;
  link.awayUntilUs = 0;
  if (!link.simulation) {
    reportDetail(Message::SimulatorProblem, error.c_str());
    report(Message::NoDevice);
    return 0;
  }
  if (settings.unplug) {
    link.awayFromUs = monotonicMicros() + static_cast<uint64_t>(settings.unplug->atMs) * 1000;
    link.awayUntilUs = link.awayFromUs + static_cast<uint64_t>(settings.unplug->forMs) * 1000;
  }
  if (!settings.svgPath.empty()) {
    link.picture = std::make_unique<sim::PeriodicPicture>(
        settings.svgPath, kPictureInterval, [&link]() -> std::optional<sim::Picture> {
          std::lock_guard<std::mutex> pictureLock(link.mutex);
          if (!link.simulation) return std::nullopt;
          return sim::takePicture(link.simulation->world());
        });
  }
  return 0;
}

void closeCommunication() {
  SimLink &link = simLink();
  // The writer takes the lock for each picture: end it before taking the lock.
  link.picture.reset();
  std::lock_guard<std::mutex> lock(link.mutex);
  link.held = false;
  link.replay.reset();
  link.replaying.reset();
  if (!link.simulation) return;
  std::string error;
  if (!link.simulation->finish(error)) reportDetail(Message::SimulatorProblem, error.c_str());
  link.simulation.reset();
  link.commandPending = false;
}

bool usb_reopen() {
  SimLink &link = simLink();
  std::lock_guard<std::mutex> lock(link.mutex);
  link.held = link.simulation && monotonicMicros() >= link.awayUntilUs && !link.replayEnded;
  return link.held;
}

// No hotplug notice here: the wait ends when the base station comes back.
void usb_wait_for_arrival(uint64_t us) {
  SimLink &link = simLink();
  uint64_t end = monotonicMicros() + us;
  {
    std::lock_guard<std::mutex> lock(link.mutex);
    const uint64_t back = link.awayUntilUs;
    if (link.simulation && back > monotonicMicros() && back < end) end = back;
  }
  for (uint64_t now = monotonicMicros(); now < end && !interrupted.load();
       now = monotonicMicros()) {
    sleepForMicros(end - now < kSliceUs ? end - now : kSliceUs);
  }
}

void usb_interrupt() { interrupted.store(true); }

// No other program can hold the simulated base station: the simulation is
// this process's own.
bool usb_claim_refused() { return false; }

void usb_forget_after_fork() {
  SimLink &link = simLink();
  unlockAfterFork(link.mutex);
  // The parent's run, perhaps caught in the middle of an exchange, and its
  // picture writer, whose thread is not here either: neither is ended nor
  // destroyed (left as they are), and the next open starts a run of the
  // child's own.
  static_cast<void>(link.simulation.release());
  static_cast<void>(link.picture.release());
  static_cast<void>(link.replay.release());
  link.replaying.reset();
  link.replayPath.clear();
  link.replayRuns = 0;
  link.replayEnded = link.differenceTold = false;
  link.commandPending = false;
  link.held = false;
  link.awayFromUs = UINT64_MAX;
  link.awayUntilUs = 0;
  interrupted.store(false);
}

int list_base_stations(QuiboBaseStation *stations, int max) {
  sim::Settings settings;
  std::string error;
  // A bad setting leaves the simulated base station unplugged.
  if (!sim::readSettings(environment, settings, error)) return 0;
  for (int k = 1; k <= settings.stations && k <= max; ++k) {
    QuiboBaseStation &s = stations[k - 1];
    std::snprintf(s.path, sizeof s.path, "%s", sim::stationPath(k).c_str());
    std::snprintf(s.serial, sizeof s.serial, "%s", sim::stationSerial(k).c_str());
  }
  return settings.stations;
}

bool usb_is_open() {
  SimLink &link = simLink();
  std::lock_guard<std::mutex> lock(link.mutex);
  return link.held;
}

int usb_send(unsigned char *buf, int len) {
  SimLink &link = simLink();
  std::lock_guard<std::mutex> lock(link.mutex);
  if (!stationThere(link)) return kErrorNoDevice;
  if (!buf) return kErrorInvalidParam;
  if (link.replay && !takeRecordedExchange(link, buf)) return kErrorNoDevice;
  // Always the whole packet, as the real base station gets it.
  notePacketSubmitted();
  std::memcpy(link.pendingCommand, buf, sizeof link.pendingCommand);
  link.commandPending = true;
  if (len > sim::kPacketBytes) {
    report(Message::ShortWrite, sim::kPacketBytes);
    return -1;
  }
  return 0;
}

int usb_receive(unsigned char *buf, int len) {
  SimLink &link = simLink();
  std::lock_guard<std::mutex> lock(link.mutex);
  if (!stationThere(link)) return kErrorNoDevice;
  if (!buf || len < 0) return kErrorInvalidParam;
  if (!link.commandPending) {
    // The base station answers only a command packet.
    report(Message::ReadFailed, kErrorTimeout);
    return kErrorTimeout;
  }
  link.commandPending = false;
  if (link.replaying) return answerFromRecording(link, buf, len);
  uint8_t reply[sim::kPacketBytes];
  link.simulation->exchange(link.pendingCommand, reply);
  if (len < sim::kPacketBytes) {
    // The reply does not fit: libusb reports an overflow.
    std::memcpy(buf, reply, static_cast<size_t>(len));
    report(Message::ReadFailed, kErrorOverflow);
    return kErrorOverflow;
  }
  std::memcpy(buf, reply, sizeof reply);
  if (len > sim::kPacketBytes) {
    report(Message::ShortRead, sim::kPacketBytes);
    return -1;
  }
  return 0;
}

namespace sim {

std::vector<RobotView> simulatedRobots() {
  SimLink &link = simLink();
  std::lock_guard<std::mutex> lock(link.mutex);
  std::vector<RobotView> views;
  if (!link.simulation) return views;
  for (const SimRobot &r : link.simulation->world().robots()) {
    RobotView v;
    v.address = r.address();
    v.x = r.pose().position.x;
    v.y = r.pose().position.y;
    v.headingDeg = radToDeg(r.pose().heading);
    v.asleep = r.asleep();
    v.red = r.command().red;
    v.green = r.command().green;
    v.blue = r.command().blue;
    v.smallLeds = r.command().smallLeds;
    v.firstFlags = r.command().firstFlags;
    v.secondFlags = r.command().secondFlags;
    for (int s = 0; s < 8; ++s) v.proximityOffset[s] = r.proximityOffset(s);
    v.batteryAdc = r.batteryAdc();
    views.push_back(v);
  }
  return views;
}

int64_t simulatedMicros() {
  SimLink &link = simLink();
  std::lock_guard<std::mutex> lock(link.mutex);
  return link.simulation ? link.simulation->world().nowUs() : 0;
}

}  // namespace sim
