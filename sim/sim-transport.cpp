// The transport of the simulator variant of the library: the same
// functions as the libusb transport, answered by the simulated base station.
// The link opens with the settings of the QUIBO_SIM_ variables.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "clock.h"
#include "messages.h"
#include "sim-view.h"
#include "simulation.h"
#include "transport.h"

namespace {

// libusb's codes, so that the library reads the simulator's failures as it
// reads the real ones.
constexpr int kErrorInvalidParam = -2;
constexpr int kErrorNoDevice = -4;
constexpr int kErrorTimeout = -7;
constexpr int kErrorOverflow = -8;

// Guards everything below: the link's open and close run on the caller's
// thread, the transfers on the communication thread, a look from anywhere.
std::mutex simMutex;
std::unique_ptr<sim::Simulation> simulation;
uint8_t pendingCommand[sim::kPacketBytes];
bool commandPending = false;

// QUIBO_SIM_UNPLUG: while the monotonic clock is in [awayFromUs, awayUntilUs)
// the base station is gone; the link lets go of it at its next transfer and
// holds it again at its first attempt after the end.
uint64_t awayFromUs = UINT64_MAX;
uint64_t awayUntilUs = 0;
bool held = false;
// Raised by the stop, lowered by the next open.
std::atomic<bool> interrupted{false};
constexpr uint64_t kSliceUs = 5000;

// With simMutex held: whether transfers reach the simulated base station.
bool stationThere() {
  if (held) {
    const uint64_t now = monotonicMicros();
    held = !(now >= awayFromUs && now < awayUntilUs);
  }
  return held;
}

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

}  // namespace

int openCommunication() {
  std::lock_guard<std::mutex> lock(simMutex);
  simulation.reset();
  commandPending = false;
  interrupted.store(false);
  sim::Settings settings;
  std::string error;
  if (sim::readSettings(environment, settings, error) && stationPresent(settings, error)) {
    simulation = sim::Simulation::create(settings, error);
  }
  held = simulation != nullptr;
  awayFromUs = UINT64_MAX;
  awayUntilUs = 0;
  if (held && settings.unplug) {
    awayFromUs = monotonicMicros() + static_cast<uint64_t>(settings.unplug->atMs) * 1000;
    awayUntilUs = awayFromUs + static_cast<uint64_t>(settings.unplug->forMs) * 1000;
  }
  if (!simulation) {
    reportDetail(Message::SimulatorProblem, error.c_str());
    report(Message::NoDevice);
  }
  return 0;
}

void closeCommunication() {
  std::lock_guard<std::mutex> lock(simMutex);
  held = false;
  if (!simulation) return;
  std::string error;
  if (!simulation->finish(error)) reportDetail(Message::SimulatorProblem, error.c_str());
  simulation.reset();
  commandPending = false;
}

bool usb_reopen() {
  std::lock_guard<std::mutex> lock(simMutex);
  held = simulation && monotonicMicros() >= awayUntilUs;
  return held;
}

// No hotplug notice here: the wait ends when the base station comes back.
void usb_wait_for_arrival(uint64_t us) {
  uint64_t end = monotonicMicros() + us;
  {
    std::lock_guard<std::mutex> lock(simMutex);
    if (simulation && awayUntilUs > monotonicMicros() && awayUntilUs < end) end = awayUntilUs;
  }
  for (uint64_t now = monotonicMicros(); now < end && !interrupted.load();
       now = monotonicMicros()) {
    sleepForMicros(end - now < kSliceUs ? end - now : kSliceUs);
  }
}

void usb_interrupt() { interrupted.store(true); }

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
  std::lock_guard<std::mutex> lock(simMutex);
  return held;
}

int usb_send(unsigned char *buf, int len) {
  std::lock_guard<std::mutex> lock(simMutex);
  if (!stationThere()) return kErrorNoDevice;
  if (!buf) return kErrorInvalidParam;
  // Always the whole packet, as the real base station gets it.
  std::memcpy(pendingCommand, buf, sizeof pendingCommand);
  commandPending = true;
  if (len > sim::kPacketBytes) {
    report(Message::ShortWrite, sim::kPacketBytes);
    return -1;
  }
  return 0;
}

int usb_receive(unsigned char *buf, int len) {
  std::lock_guard<std::mutex> lock(simMutex);
  if (!stationThere()) return kErrorNoDevice;
  if (!buf || len < 0) return kErrorInvalidParam;
  if (!commandPending) {
    // The base station answers only a command packet.
    report(Message::ReadFailed, kErrorTimeout);
    return kErrorTimeout;
  }
  commandPending = false;
  uint8_t reply[sim::kPacketBytes];
  simulation->exchange(pendingCommand, reply);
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
  std::lock_guard<std::mutex> lock(simMutex);
  std::vector<RobotView> views;
  if (!simulation) return views;
  for (const SimRobot &r : simulation->world().robots()) {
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
  std::lock_guard<std::mutex> lock(simMutex);
  return simulation ? simulation->world().nowUs() : 0;
}

}  // namespace sim
