// quibobag play as a user runs it, on the recording of record_test.cpp:
// it refuses while a live bridge serves a recorded robot or has a recorded
// station's name; on a bus of its own it publishes the recording's states,
// stations and results byte for byte with their timing, so that a watcher
// sees the recorded stations live and then gone; looped, it starts again.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "../sim/temp-dir.h"
#include "bridge-programs.h"
#include "bus-tap.h"
#include "mcap-reader.h"
#include "poll-until.h"

using namespace bustest;
using namespace bridgetest;
using namespace bagtest;
using std::chrono::seconds;

namespace {

const std::string kDir = BAG_RECORDING_DIR;
const std::string kRun = kDir + "/run.mcap";

std::unique_ptr<Program> startQuibobag(const std::vector<std::string> &args,
                                       const std::string &output) {
  return std::make_unique<Program>(QUIBOBAG_PATH, args,
                                   std::vector<std::pair<std::string, std::string>>{}, output);
}

struct RecordedMessage {
  uint64_t logTime;
  std::vector<uint8_t> cdr;
};

// The recording's messages by topic.
std::map<std::string, std::vector<RecordedMessage>> recordedMessages() {
  std::string error, why;
  auto file = bag::McapFile::open(kRun, error);
  EXPECT_TRUE(file) << error;
  std::map<std::string, std::vector<RecordedMessage>> messages;
  if (!file) return messages;
  file->forEachMessage(
      [&](const bag::McapChannel &c, const bag::McapMessage &m) {
        messages[c.topic].push_back({m.logTime, {m.data.begin(), m.data.end()}});
        return true;
      },
      why);
  return messages;
}

std::multiset<std::vector<uint8_t>> bytesOf(const std::vector<RecordedMessage> &messages) {
  std::multiset<std::vector<uint8_t>> set;
  for (const auto &m : messages) set.insert(m.cdr);
  return set;
}

std::multiset<std::vector<uint8_t>> bytesOf(const std::vector<TapSample> &samples) {
  std::multiset<std::vector<uint8_t>> set;
  for (const auto &s : samples) set.insert(s.cdr);
  return set;
}

TEST(Play, RefusesWhileALiveStationServesARecordedRobotOrHasARecordedName) {
  useLoopbackBus();
  BusView view;
  simtest::TempDir dir;
  const struct {
    const char *station;
    int robot;
    std::string said;
  } cases[] = {
      {"lab-x", 105, "robot 105 is served by station lab-x on host "},
      {"lab-a", 999, "station lab-a is live on the bus (host "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.station);
    const auto bridge =
        startBridge({"--station", c.station, "--robots", std::to_string(c.robot)},
                    dir.write("scene", gridScene({c.robot})), dir.file("bridge.out"));
    ASSERT_TRUE(quibo::test::pollUntil(
        [&] {
          const auto s = view.station(c.station);
          return s && s->alive && s->serving;
        },
        seconds(30)))
        << bridge->output();
    const auto player = startQuibobag({"play", kRun}, dir.file("play.out"));
    EXPECT_EQ(player->waitExit(seconds(30)), std::optional<int>(3)) << player->output();
    EXPECT_NE(player->output().find(c.said), std::string::npos) << player->output();
    EXPECT_NE(player->output().find("; not playing the recording's stations over it\n"),
              std::string::npos)
        << player->output();
    bridge->signal(SIGTERM);
    EXPECT_EQ(bridge->waitExit(seconds(15)), std::optional<int>(0));
    ASSERT_TRUE(
        quibo::test::pollUntil([&] { return !view.station(c.station)->alive; }, seconds(5)));
  }
}

TEST(Play, PublishesTheRecordingWithItsTimingAndStartsAgainLooped) {
  useLoopbackBus();
  auto recorded = recordedMessages();
  const auto &states = recorded["/quibolink/robot_state"];
  ASSERT_GT(states.size(), 1000u);
  BusTap tap;
  BusView view;
  simtest::TempDir dir;

  const auto player = startQuibobag({"play", kRun, "--rate", "2"}, dir.file("play.out"));
  // The recorded stations come live, as a dashboard sees them, and go with the player.
  EXPECT_TRUE(quibo::test::pollUntil(
      [&] {
        const auto a = view.station("lab-a"), b = view.station("lab-b");
        return a && a->alive && a->serving && b && b->alive;
      },
      seconds(15)))
      << player->output();
  ASSERT_EQ(player->waitExit(seconds(40)), std::optional<int>(0)) << player->output();
  const size_t played = states.size() + recorded["/quibolink/station"].size() +
                        recorded["/quibolink/station_holds"].size() +
                        recorded["/quibolink/fleet_summary"].size() +
                        recorded["/quibolink/delivery_result"].size();
  EXPECT_NE(player->output().find("quibobag: played " + std::to_string(played) + " messages of " +
                                  kRun + "\n"),
            std::string::npos)
      << player->output();
  EXPECT_TRUE(quibo::test::pollUntil([&] { return !view.station("lab-a")->alive; }, seconds(5)));

  // Byte for byte what was recorded: every station and result, nearly
  // every state (a datagram lost on a loaded machine is not sent again once
  // its writer's history moved on), and not a command: those are played
  // only when asked for.
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(bytesOf(tap.samples(QUIBO_TOPIC_STATION)), bytesOf(recorded["/quibolink/station"]));
  EXPECT_EQ(bytesOf(tap.samples(QUIBO_TOPIC_DELIVERY_RESULT)),
            bytesOf(recorded["/quibolink/delivery_result"]));
  EXPECT_EQ(tap.count(QUIBO_TOPIC_ROBOT_COMMAND), 0u);
  EXPECT_EQ(tap.count(QUIBO_TOPIC_DELIVERY_REQUEST), 0u);
  const std::vector<TapSample> received = tap.samples(QUIBO_TOPIC_ROBOT_STATE);
  const auto recordedStates = bytesOf(states);
  size_t strangers = 0;
  for (const TapSample &s : received) strangers += recordedStates.count(s.cdr) == 0;
  EXPECT_EQ(strangers, 0u) << "states that were not recorded";
  EXPECT_GE(received.size() * 100, states.size() * 99)
      << received.size() << " of " << states.size();
  // At twice the recorded speed: not all at once.
  ASSERT_FALSE(received.empty());
  const double recordedSpan =
      static_cast<double>(states.back().logTime - states.front().logTime) / 1e9;
  const double playedSpan =
      std::chrono::duration<double>(received.back().at - received.front().at).count();
  EXPECT_GE(playedSpan, 0.8 * recordedSpan / 2) << "recorded over " << recordedSpan << " s";

  // Looped, four times as fast, the states and stations only: the recording
  // starts again (a robot's reports go back), until SIGTERM.
  const size_t before = tap.count(QUIBO_TOPIC_ROBOT_STATE);
  const size_t results = tap.count(QUIBO_TOPIC_DELIVERY_RESULT);
  const auto looped =
      startQuibobag({"play", kRun, "--loop", "--rate", "4", "--topics", "robot_state", "station"},
                    dir.file("loop.out"));
  EXPECT_TRUE(quibo::test::pollUntil(
      [&] { return tap.count(QUIBO_TOPIC_ROBOT_STATE) - before > states.size() * 3 / 2; },
      seconds(30)))
      << looped->output();
  looped->signal(SIGTERM);
  ASSERT_EQ(looped->waitExit(seconds(10)), std::optional<int>(0)) << looped->output();
  EXPECT_TRUE(std::regex_search(
      looped->output(), std::regex("played [0-9]+ messages of " + kRun + " in [2-9] passes")))
      << looped->output();
  EXPECT_EQ(tap.count(QUIBO_TOPIC_DELIVERY_RESULT), results) << "results were not asked for";
}

}  // namespace
