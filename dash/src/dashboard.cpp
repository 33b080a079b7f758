// The dashboard's tick, its pages and their messages.
#include "dashboard.h"

#include <chrono>
#include <set>

namespace dash {

namespace {

int64_t systemWallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Dashboard::Dashboard(DashboardSettings settings, FleetBus &bus, PageChannel &channel)
    : settings_(std::move(settings)), bus_(bus), channel_(channel) {
  if (!settings_.wallNowMs) settings_.wallNowMs = systemWallMs;
}

void Dashboard::opened(ClientId client) {
  Page &page = pages_[client];
  page.replies.push_back(composeHello(settings_.commandsAllowed, settings_.version));
  page.updateDue = true;  // the whole picture at once, not at the next tick
  channel_.wantToWrite(client);
}

void Dashboard::closed(ClientId client) {
  pages_.erase(client);
  std::erase_if(stops_, [&](const StopRequest &s) { return s.client == client; });
}

void Dashboard::reply(ClientId client, std::string message) {
  const auto it = pages_.find(client);
  if (it == pages_.end()) return;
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
  if (!request.isCommand()) {
    it->second.view.watch(request.address);  // from the next update on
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

// The stops that came since the last tick, each robot written once however
// often it was asked for; every page that asked hears how many robots the
// stop went to.
void Dashboard::carryOutStops() {
  if (stops_.empty()) return;
  const auto &tiles = fleet_.tiles();
  const auto lastCommand = [&](int address) {
    const Robot *robot = fleet_.robot(address);
    return robot ? robot->command : std::nullopt;
  };
  std::set<int> stopped;
  const auto stopOnce = [&](int address) {
    if (stopped.contains(address)) return true;
    if (!bus_.stop(address, lastCommand(address))) return false;
    stopped.insert(address);
    return true;
  };
  for (const StopRequest &s : stops_) {
    if (s.request.kind == PageRequest::Kind::kStopAll) {
      int count = 0;
      for (const auto &[address, tile] : tiles) count += stopOnce(address) ? 1 : 0;
      reply(s.client, composeStopped(count));
    } else if (!tiles.contains(s.request.address)) {
      reply(s.client, composeRefusal("robot " + std::to_string(s.request.address) +
                                     " is not served by any live station"));
    } else {
      reply(s.client, composeStopped(stopOnce(s.request.address) ? 1 : 0));
    }
  }
  stops_.clear();
}

void Dashboard::tick() {
  const TimePoint now = settings_.steadyNow();
  // The robots whose plots a page shows: only theirs are full states.
  std::set<int> watched;
  for (const auto &[client, page] : pages_) {
    if (page.view.watched != 0) watched.insert(page.view.watched);
  }
  fleet_.setWatched(std::move(watched));
  bus_.poll(fleet_, now, settings_.wallNowMs());
  fleet_.refresh(now);
  carryOutStops();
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
  page.updateDue = false;
  return composeUpdate(fleet_, page.view, settings_.wallNowMs());
}

}  // namespace dash
