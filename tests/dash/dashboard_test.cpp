// The dashboard with a bus and a server of the test's own: one update per
// tick at most, the answers to the page's messages, and stops (holds) and
// releases only when allowed, each robot once, each in the log.
#include "dashboard.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

using namespace dash;
using nlohmann::json;
using std::chrono::milliseconds;

namespace {

// Plays the bus in both directions. A test queues reports in the vectors, the dashboard's next
// poll turns them into calls on the Fleet, and hold() records what the dashboard writes. Queued
// input is delivered once, because poll clears it; the records (stopped, released, holders,
// watchedAtPoll) grow until a test clears them.
struct FakeBus : FleetBus {
  void poll(Fleet &fleet, TimePoint now, int64_t nowWallMs) override {
    // Taken before anything is fed in, so it shows the watched set as it stood when the poll
    // began.
    watchedAtPoll.push_back(fleet.watched());
    for (const StationReport &s : stations) fleet.stationHeard(s, nowWallMs);
    for (const RobotReport &r : reports) fleet.robotReported(r, now);
    for (const CommandReport &c : commands) fleet.commandSeen(c, now);
    for (const auto &[address, hold] : holdsSeen) fleet.holdSeen(address, hold, now, nowWallMs);
    holdsSeen.clear();
    stations.clear();
    reports.clear();
    commands.clear();
  }
  // holders gets an entry for releases as well as stops, so holders[i] belongs to stopped[i] only
  // while nothing has been released.
  bool hold(int address, bool hold, const std::string &holder) override {
    (hold ? stopped : released).push_back(address);
    holders.push_back(holder);
    return true;
  }
  std::vector<StationReport> stations;
  std::vector<RobotReport> reports;
  std::vector<CommandReport> commands;
  std::vector<std::pair<int, bool>> holdsSeen;
  std::vector<int> stopped;  // held
  std::vector<int> released;
  std::vector<std::string> holders;
  std::vector<std::set<int>> watchedAtPoll;  // what fleet.watched() was at each poll
};

struct FakeChannel : PageChannel {
  void wantToWrite(ClientId client) override { wanted.push_back(client); }
  // Closing is only recorded and does not call back into the dashboard; a test that wants a page
  // gone calls closed() itself.
  void close(ClientId client, int code, const std::string &reason) override {
    closed.push_back({client, code});
    closeReason = reason;
  }
  std::string peer(ClientId client) const override {
    // The client id is part of the peer's address, so log lines and holders show which page asked.
    return "10.0.0." + std::to_string(client) + ":5000";
  }
  std::vector<ClientId> wanted;
  std::vector<std::pair<ClientId, int>> closed;
  std::string closeReason;
};

// Runs a Dashboard against the two fakes with clocks of its own: now_ moves only in tick(), so
// rules about time can be checked to the millisecond without sleeping. dashboard_ is null until
// make() has run, so each test calls that first.
class DashboardTest : public ::testing::Test {
 protected:
  // The station is only queued here and reaches the fleet at the first poll, which is why the
  // tests tick once before they open a page or send anything.
  void make(bool commands) {
    DashboardSettings settings;
    settings.commandsAllowed = commands;
    settings.version = "9.9.9";
    settings.steadyNow = [this] { return now_; };
    settings.wallNowMs = [] { return int64_t{42}; };
    settings.holder = "quibodash on pc-1";
    settings.log = [this](const std::string &line) { log_.push_back(line); };
    dashboard_ = std::make_unique<Dashboard>(settings, bus_, channel_);
    StationReport a;
    a.name = "lab-a";
    a.serving = true;
    a.robots = {1, 2, 3};
    bus_.stations.push_back(a);
  }

  // The clock moves before the dashboard ticks, so step is the time that has passed when the tick
  // does its work.
  void tick(milliseconds step = milliseconds(100)) {
    now_ += step;
    dashboard_->tick();
  }

  // Everything the dashboard has for the page now, parsed.
  std::vector<json> drain(ClientId client) {
    // An empty string from nextMessage means nothing is left and ends the loop. Draining consumes
    // the messages, so a second call returns only what was added since.
    std::vector<json> messages;
    for (std::string m = dashboard_->nextMessage(client); !m.empty();
         m = dashboard_->nextMessage(client)) {
      messages.push_back(json::parse(m));
    }
    return messages;
  }

  // The fakes and the log are declared before dashboard_ so that they outlive it: members are
  // destroyed in reverse order, and the log callback writes into log_.
  FakeBus bus_;
  FakeChannel channel_;
  std::vector<std::string> log_;
  std::unique_ptr<Dashboard> dashboard_;
  // An hour past the clock's epoch, so that a default TimePoint cannot be taken for a current one.
  TimePoint now_ = TimePoint{} + std::chrono::hours(1);
};

TEST_F(DashboardTest, APageGetsHelloThenThePictureThenOneUpdatePerTickAtMost) {
  make(false);
  tick();
  dashboard_->opened(7);
  const std::vector<json> first = drain(7);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], json::parse(composeHello(false, "9.9.9")));
  EXPECT_EQ(first[0]["commands"], false);
  EXPECT_EQ(first[1]["type"], "update");
  EXPECT_EQ(first[1]["robots"].size(), 3u);

  // Many reports between two ticks make one update, with the last values.
  for (int quality : {90, 80, 70}) {
    RobotReport r;
    r.address = 1;
    r.station = "lab-a";
    // The last of the three decides: 70 reports and 30 lost replies are 70 of 100 slots, the
    // quality of 70 expected after the tick.
    r.reports = static_cast<uint64_t>(quality);  // of its 100 slots
    r.repliesLost = static_cast<uint64_t>(100 - quality);
    r.battery = 100;
    bus_.reports.push_back(r);
  }
  EXPECT_TRUE(drain(7).empty()) << "nothing before the tick";
  tick();
  const std::vector<json> batch = drain(7);
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0]["robots"]["1"]["quality"], 70);
  EXPECT_TRUE(drain(7).empty()) << "a second update within the same tick";
}

TEST_F(DashboardTest, StopsAreRefusedWithoutAllowCommands) {
  make(false);
  tick();
  dashboard_->opened(1);
  drain(1);
  for (const char *message : {R"({"type":"stop-all"})", R"({"type":"stop","address":2})"}) {
    dashboard_->received(1, message);
    // The refusal is there without a tick, unlike the stops themselves, which wait for one.
    const std::vector<json> answer = drain(1);
    ASSERT_EQ(answer.size(), 1u) << message;
    EXPECT_EQ(answer[0]["type"], "refused");
    EXPECT_NE(answer[0]["reason"].get<std::string>().find("--allow-commands"), std::string::npos);
  }
  for (const char *message : {R"({"type":"release-all"})", R"({"type":"release","address":2})"}) {
    dashboard_->received(1, message);
    const std::vector<json> answer = drain(1);
    ASSERT_EQ(answer.size(), 1u) << message;
    EXPECT_EQ(answer[0]["type"], "refused");
  }
  tick();
  // The tick gives anything queued by mistake its chance to go out, so the empty vectors show that
  // refused requests were dropped and not merely delayed.
  EXPECT_TRUE(bus_.stopped.empty());
  EXPECT_TRUE(bus_.released.empty());
  EXPECT_TRUE(log_.empty());
}

TEST_F(DashboardTest, StopsGoOutAtTheNextTickEachRobotOnce) {
  make(true);
  tick();
  dashboard_->opened(1);
  dashboard_->opened(2);
  drain(1);
  drain(2);
  dashboard_->received(1, R"({"type":"stop-all"})");
  dashboard_->received(2, R"({"type":"stop-all"})");
  dashboard_->received(2, R"({"type":"stop","address":3})");
  dashboard_->received(2, R"({"type":"stop","address":99})");
  EXPECT_TRUE(bus_.stopped.empty()) << "not before the tick";
  tick();
  // The accepted requests name seven robots in all (1-3, 1-3 and 3), but they become three writes.
  EXPECT_EQ(bus_.stopped, (std::vector<int>{1, 2, 3}));
  // When several pages ask for the same robot, the hold is written for the first of them, here
  // page 1.
  EXPECT_EQ(bus_.holders[0], "quibodash on pc-1 for 10.0.0.1:5000");
  // The log has one line per accepted request, even where it caused no write of its own. The
  // refused robot 99 leaves no line.
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "quibodash: stop of robots 1-3 (3) from 10.0.0.1:5000",
                      "quibodash: stop of robots 1-3 (3) from 10.0.0.2:5000",
                      "quibodash: stop of robot 3 from 10.0.0.2:5000",
                  }));
  const std::vector<json> one = drain(1);
  // At least, not exactly: the tick may add an update behind the answers.
  ASSERT_GE(one.size(), 1u);
  EXPECT_EQ(one[0], json({{"type", "stopped"}, {"robots", 3}}));
  const std::vector<json> two = drain(2);
  ASSERT_GE(two.size(), 3u);
  EXPECT_EQ(two[0], json({{"type", "stopped"}, {"robots", 3}}));
  EXPECT_EQ(two[1], json({{"type", "stopped"}, {"robots", 1}}));
  EXPECT_EQ(two[2]["type"], "refused") << "robot 99 is on no live station";
}

TEST_F(DashboardTest, AReleaseEndsTheHoldAndAHoldItsStationLostIsWrittenAgain) {
  make(true);
  tick();
  dashboard_->opened(1);
  drain(1);
  dashboard_->received(1, R"({"type":"stop","address":2})");
  dashboard_->received(1, R"({"type":"release","address":2})");
  dashboard_->received(1, R"({"type":"stop","address":2})");
  tick();
  // Only repeats of the same request are merged. The release between the two stops makes the
  // second one count again, so both are written and the robot ends up held.
  EXPECT_EQ(bus_.stopped, (std::vector<int>{2, 2}));
  EXPECT_EQ(bus_.released, (std::vector<int>{2}));
  const std::vector<json> answers = drain(1);
  ASSERT_GE(answers.size(), 3u);
  EXPECT_EQ(answers[1], json({{"type", "released"}, {"robots", 1}}));
  EXPECT_EQ(log_[1], "quibodash: release of robot 2 from 10.0.0.1:5000");

  // Its hold seen on the bus, but the station does not list it: a station
  // that started again knows nothing of it.
  bus_.holdsSeen = {{2, true}};
  // Delivers the seen hold and so starts the settle time. The next two ticks add kHoldSettle less
  // 100 ms, then 100 ms: nothing is written before the full time, and the hold goes out exactly at
  // it.
  tick();
  bus_.stopped.clear();
  tick(kHoldSettle - milliseconds(100));
  EXPECT_TRUE(bus_.stopped.empty());
  tick(milliseconds(100));
  EXPECT_EQ(bus_.stopped, (std::vector<int>{2}));
  // No page asked for this write, so the holder is the plain setting without a "for" part.
  EXPECT_EQ(bus_.holders.back(), "quibodash on pc-1");
  EXPECT_EQ(log_.back(),
            "quibodash: hold of robot 2 written again: their station did not list them held");

  // Released: never again.
  bus_.holdsSeen = {{2, false}};
  bus_.stopped.clear();
  // Each step is a whole settle time, long enough for a hold to be written again if one were still
  // wanted.
  for (int i = 0; i < 5; ++i) tick(kHoldSettle);
  EXPECT_TRUE(bus_.stopped.empty());
}

TEST_F(DashboardTest, BadMessagesAreAnsweredAndAFloodClosesThePage) {
  make(true);
  tick();
  dashboard_->opened(1);
  drain(1);
  dashboard_->received(1, "{not json");
  const std::vector<json> answer = drain(1);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0], json({{"type", "refused"}, {"reason", "not JSON"}}));

  // A page that sends and never reads.
  for (size_t i = 0; i <= kMaxUnsentReplies; ++i) dashboard_->received(1, "[]");
  // The loop sends one message more than kMaxUnsentReplies and drains no reply, so the last one
  // goes over the bound. The earlier bad message did not close the page, as there is a single
  // entry.
  ASSERT_EQ(channel_.closed.size(), 1u);
  EXPECT_EQ(channel_.closed[0], (std::pair<ClientId, int>{1, kClosePolicy}));

  // Stops waiting for the tick are bounded too.
  dashboard_->opened(2);
  drain(2);
  // Fills the queue exactly to its bound. Repeats for the same robot take up places too; they are
  // merged only when written.
  for (size_t i = 0; i < kMaxQueuedStops; ++i) {
    dashboard_->received(2, R"({"type":"stop","address":1})");
  }
  dashboard_->received(2, R"({"type":"stop","address":1})");
  const std::vector<json> busy = drain(2);
  // The refusal stands alone because the accepted stops are not answered until the tick.
  ASSERT_EQ(busy.size(), 1u);
  EXPECT_EQ(busy[0]["type"], "refused");
  tick();
  EXPECT_EQ(bus_.stopped, (std::vector<int>{1})) << "one write however often asked";
}

TEST_F(DashboardTest, AWatchTakesEffectWithTheNextUpdate) {
  make(false);
  tick();
  dashboard_->opened(1);
  drain(1);
  dashboard_->received(1, R"({"type":"watch","address":2})");
  EXPECT_TRUE(drain(1).empty()) << "no extra update between ticks";
  tick();
  const std::vector<json> update = drain(1);
  ASSERT_EQ(update.size(), 1u);
  // The single "address" form comes back as a list as well, here with one entry.
  EXPECT_EQ(update[0]["watch"][0]["address"], 2);
  EXPECT_EQ(update[0]["watch"][0]["reset"], true);

  dashboard_->received(1, R"({"type":"watch","addresses":[3,1]})");
  dashboard_->received(1, R"({"type":"map","on":true})");
  tick();
  const json both = drain(1).at(0);
  EXPECT_EQ(both["watch"].size(), 2u);
  // The entries keep the order the page asked for, 3 before 1, and are not sorted.
  EXPECT_EQ(both["watch"][0]["address"], 3);
  EXPECT_EQ(both["watch"][1]["address"], 1);
}

// The bus is asked for full states of the robots whose plots some page
// shows, compared ones too, and of no other: two pages, then one, then none.
TEST_F(DashboardTest, TheBusGivesFullStatesOnlyOfTheRobotsThatPagesPlot) {
  make(false);
  tick();
  dashboard_->opened(1);
  dashboard_->opened(2);
  tick();
  dashboard_->received(1, R"({"type":"watch","addresses":[2,1]})");
  dashboard_->received(2, R"({"type":"watch","address":3})");
  tick();
  dashboard_->received(1, R"({"type":"watch","address":null})");
  tick();
  dashboard_->closed(2);
  tick();
  // One set per tick: before any page, two pages that watch nothing, the union of both pages'
  // robots, page 2's alone after page 1 sent null, and none once page 2 has closed. Each change is
  // already in place at the very next poll.
  const std::vector<std::set<int>> expected{{}, {}, {1, 2, 3}, {3}, {}};
  EXPECT_EQ(bus_.watchedAtPoll, expected);
}

}  // namespace
