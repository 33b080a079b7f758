// quibodash's heart: it keeps the fleet up to date from the bus, sends each
// page its updates (one per tick at most, that is ten a second, each with
// only what changed for that page), and answers the page's messages. A stop
// from a page is a hold on the bus, which the robot's station keeps until a
// page releases it; each stop and release is a line of the log with the
// page's address. Runs on the web server's thread alone.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fleet.h"
#include "page-request.h"
#include "page-update.h"
#include "web-server.h"

namespace dash {

// A page with this many answers not yet taken is closed: it sends faster
// than it reads.
inline constexpr size_t kMaxUnsentReplies = 32;
// Stop and release requests waiting for the next tick, from all pages
// together.
inline constexpr size_t kMaxQueuedStops = 64;
// A wanted hold that the robot's station does not list this long after it
// was written is written again (a station lists its holds at once, and
// every second).
inline constexpr auto kHoldSettle = std::chrono::milliseconds(3000);

struct DashboardSettings {
  bool commandsAllowed = false;
  std::string version;
  std::string holder = "quibodash";  // its name in the holds it writes, e.g. "quibodash on pc-7"
  std::function<void(const std::string &)> log;  // default: standard output
  std::function<TimePoint()> steadyNow = [] { return SteadyClock::now(); };
  std::function<int64_t()> wallNowMs;  // default: the system's wall clock
};

class Dashboard : public WebHandler {
 public:
  Dashboard(DashboardSettings settings, FleetBus &bus, PageChannel &channel);

  void opened(ClientId client) override;
  void received(ClientId client, std::string_view text) override;
  void closed(ClientId client) override;
  std::string nextMessage(ClientId client) override;
  void tick() override;

  const Fleet &fleet() const { return fleet_; }

 private:
  struct Page {
    std::string peer;  // "ADDRESS:PORT"
    PageView view;
    std::deque<std::string> replies;
    bool updateDue = false;
  };
  struct StopRequest {
    ClientId client = 0;
    PageRequest request;
  };

  void reply(ClientId client, std::string message);
  void carryOutStops();
  void writeLostHoldsAgain(TimePoint now);

  DashboardSettings settings_;
  FleetBus &bus_;
  PageChannel &channel_;
  Fleet fleet_;
  std::map<ClientId, Page> pages_;
  std::vector<StopRequest> stops_;
};

}  // namespace dash
