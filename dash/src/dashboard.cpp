// The dashboard's tick, its pages and their messages.
#include "dashboard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

namespace dash {

namespace {

// Collects what pages ask and answers from the fleet, with the tick as the point where the bus is
// read and stops are written. received() changes a page's view, queues a stop or refuses; tick()
// polls the bus, refreshes the tiles, carries out the queued stops and marks each page due for an
// update. Messages are not pushed: wantToWrite announces them, and nextMessage() hands out one per
// call, replies before the update.
int64_t systemWallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void printLine(const std::string &line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// "robot 101", "robots 101-120, 140 (21)"
std::string robotsText(std::vector<int> addresses) {
  std::sort(addresses.begin(), addresses.end());
  if (addresses.size() == 1) return "robot " + std::to_string(addresses[0]);
  std::string text = "robots ";
  for (size_t i = 0; i < addresses.size(); ++i) {
    size_t j = i;
    while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1) ++j;
    if (i > 0) text += ", ";
    text += std::to_string(addresses[i]);
    if (j > i) text += "-" + std::to_string(addresses[j]);
    i = j;
  }
  return text + " (" + std::to_string(addresses.size()) + ")";
}

}  // namespace

Dashboard::Dashboard(DashboardSettings settings, FleetBus &bus, PageChannel &channel)
    : settings_(std::move(settings)), bus_(bus), channel_(channel) {
  if (!settings_.wallNowMs) settings_.wallNowMs = systemWallMs;
  if (!settings_.log) settings_.log = printLine;
}

void Dashboard::opened(ClientId client) {
  Page &page = pages_[client];
  page.peer = channel_.peer(client);
  page.replies.push_back(composeHello(settings_.commandsAllowed, settings_.version));
  page.updateDue = true;  // the whole picture at once, not at the next tick
  channel_.wantToWrite(client);
}

void Dashboard::closed(ClientId client) {
  pages_.erase(client);
  // Stops still queued for this page go with it, so they are not carried out at the next tick.
  std::erase_if(stops_, [&](const StopRequest &s) { return s.client == client; });
}

void Dashboard::reply(ClientId client, std::string message) {
  const auto it = pages_.find(client);
  if (it == pages_.end()) return;
  // With 32 replies waiting, the next one is not queued and the page is closed instead.
  if (it->second.replies.size() >= kMaxUnsentReplies) {
    channel_.close(client, kClosePolicy, "too many messages unanswered");
    return;
  }
  it->second.replies.push_back(std::move(message));
  channel_.wantToWrite(client);
}

void Dashboard::received(ClientId client, std::string_view text) {
  const auto it = pages_.find(client);
  if (it == pages_.end()) return;
  PageRequest request;
  std::string error;
  if (!parsePageRequest(text, request, error)) {
    reply(client, composeRefusal(error));
    return;
  }
  if (request.kind == PageRequest::Kind::kWatch) {
    it->second.view.watch(request.addresses);  // from the next update on
    return;
  }
  if (request.kind == PageRequest::Kind::kMap) {
    it->second.view.showMap(request.on);
    return;
  }
  if (!settings_.commandsAllowed) {
    reply(client, composeRefusal("commands are off: quibodash was started without "
                                 "--allow-commands"));
    return;
  }
  if (stops_.size() >= kMaxQueuedStops) {
    reply(client, composeRefusal("too many stops waiting; try again"));
    return;
  }
  stops_.push_back({client, request});
}

// The stops and releases that came since the last tick, in their order;
// each robot's hold or release written once however often it was asked
// for. Every page that asked hears how many robots it went to, and the log
// has a line of each with the page's address.
void Dashboard::carryOutStops() {
  if (stops_.empty()) return;
  const auto &tiles = fleet_.tiles();
  std::map<int, bool> written;  // this tick's: hold or release, by robot
  const auto holdOnce = [&](int address, bool hold, const std::string &holder) {
    const auto done = written.find(address);
    if (done != written.end() && done->second == hold) return true;
    if (!bus_.hold(address, hold, holder)) return false;
    written[address] = hold;
    return true;
  };
  for (const StopRequest &s : stops_) {
    const auto page = pages_.find(s.client);
    const std::string peer = page != pages_.end() && !page->second.peer.empty()
                                 ? page->second.peer
                                 : "an unknown address";
    const std::string holder = settings_.holder + " for " + peer;
    using Kind = PageRequest::Kind;
    const bool hold = s.request.kind == Kind::kStop || s.request.kind == Kind::kStopAll;
    std::vector<int> robots;
    if (s.request.kind == Kind::kStopAll || s.request.kind == Kind::kReleaseAll) {
      for (const auto &[address, tile] : tiles) robots.push_back(address);
    } else if (tiles.contains(s.request.address)) {
      robots.push_back(s.request.address);
    } else {
      reply(s.client, composeRefusal("robot " + std::to_string(s.request.address) +
                                     " is not served by any live station"));
      continue;
    }
    std::vector<int> done;
    for (int address : robots) {
      if (holdOnce(address, hold, holder)) done.push_back(address);
    }
    const int count = static_cast<int>(done.size());
    reply(s.client, hold ? composeStopped(count) : composeReleased(count));
    if (!done.empty()) {
      settings_.log(std::string("quibodash: ") + (hold ? "stop" : "release") + " of " +
                    robotsText(done) + " from " + peer);
    }
  }
  stops_.clear();
}

// A hold that a station does not keep (it started again since, or another
// took the robot over) is written again, so that no page's stop is undone
// behind its back.
void Dashboard::writeLostHoldsAgain(TimePoint now) {
  if (!settings_.commandsAllowed) return;
  std::vector<int> again;
  for (int address : fleet_.holdsToWriteAgain(now, kHoldSettle)) {
    if (bus_.hold(address, true, settings_.holder)) again.push_back(address);
  }
  if (!again.empty()) {
    settings_.log("quibodash: hold of " + robotsText(again) +
                  " written again: their station did not list them held");
  }
}

void Dashboard::tick() {
  const TimePoint now = settings_.steadyNow();
  const int64_t wallMs = settings_.wallNowMs();
  // The robots whose plots a page shows: only theirs are full states.
  std::set<int> watched;
  for (const auto &[client, page] : pages_) {
    for (const WatchView &w : page.view.watched) watched.insert(w.address);
  }
  fleet_.setWatched(std::move(watched));
  bus_.poll(fleet_, now, wallMs);
  fleet_.refresh(now, wallMs);
  carryOutStops();
  writeLostHoldsAgain(now);
  for (auto &[client, page] : pages_) {
    page.updateDue = true;
    channel_.wantToWrite(client);
  }
}

std::string Dashboard::nextMessage(ClientId client) {
  const auto it = pages_.find(client);
  if (it == pages_.end()) return {};
  Page &page = it->second;
  if (!page.replies.empty()) {
    std::string message = std::move(page.replies.front());
    page.replies.pop_front();
    return message;
  }
  if (!page.updateDue) return {};
  // A flag, not a count: ticks that pass before the page is written to merge into one update of
  // the newest state.
  page.updateDue = false;
  return composeUpdate(fleet_, page.view, settings_.wallNowMs());
}

}  // namespace dash
