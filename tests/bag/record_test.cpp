// quibobag record as a user runs it, on two bridges of 20 simulated robots
// each, with commands, delivery requests and their results on the bus: one
// recorder ends on SIGINT, another is killed. What the test saw on the bus
// goes beside the recordings, for the independent reader to compare with
// them (check-recording.mjs), and for the tests of info, export and play.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include "bridge-programs.h"
#include "bus-tap.h"
#include "bus-topics.h"
#include "poll-until.h"
#include "sample-json.h"

using namespace bustest;
using namespace bridgetest;
using namespace bagtest;
using std::chrono::seconds;

namespace {

const std::string kDir = BAG_RECORDING_DIR;

std::unique_ptr<Program> startQuibobag(const std::vector<std::string> &args,
                                       const std::string &output) {
  return std::make_unique<Program>(QUIBOBAG_PATH, args,
                                   std::vector<std::pair<std::string, std::string>>{}, output);
}

// The messages each progress line of a recorder's output says are written.
std::vector<uint64_t> progressCounts(const std::string &output, const std::string &path) {
  std::vector<uint64_t> counts;
  const std::regex line("quibobag: recording " + path +
                        ": [0-9]+ s, ([0-9]+) messages, [0-9.]+ [kMG]?B written\n");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it) {
    counts.push_back(std::stoull((*it)[1]));
  }
  return counts;
}

TEST(Recording, OfTwoStationsWithCommandsRequestsAndResults) {
  useLoopbackBus();
  std::filesystem::remove_all(kDir);
  std::filesystem::create_directories(kDir);
  BusTap tap;
  const std::vector<int> labA = addressRange(101, 20), labB = addressRange(201, 20);
  std::ofstream(kDir + "/scene-a") << gridScene(labA);
  std::ofstream(kDir + "/scene-b") << gridScene(labB);
  const auto a = startBridge({"--station", "lab-a", "--robots", "101-120"}, kDir + "/scene-a",
                             kDir + "/lab-a.out");
  const auto b = startBridge({"--station", "lab-b", "--robots", "201-220"}, kDir + "/scene-b",
                             kDir + "/lab-b.out");
  ASSERT_TRUE(quibo::test::pollUntil([&] { return tap.serving("lab-a") && tap.serving("lab-b"); },
                                     seconds(30)))
      << a->output() << b->output();
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] { return tap.commandReaders() == 3 && tap.requestReaders() == 3; }, seconds(10)))
      << "the bridges' and the tap's own readers";

  const std::string run = kDir + "/run.mcap", cut = kDir + "/cut.mcap";
  const auto recorder = startQuibobag({"record", "-o", run}, kDir + "/record-run.out");
  const auto killed = startQuibobag({"record", "--output", cut}, kDir + "/record-cut.out");
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] { return tap.commandReaders() == 5 && tap.requestReaders() == 5; }, seconds(15)))
      << recorder->output() << killed->output();
  const auto started = Clock::now();

  // Commands that drive the robots, and requests with their results, while
  // both record.
  std::vector<std::string> commanded, requested;
  for (int k = 0; k < 30; ++k) {
    QuiboBusRobotCommand c{};
    c.address = (k % 2 ? labB : labA)[static_cast<size_t>(k) % 20];
    c.left_speed = static_cast<int8_t>(10 + k);
    c.right_speed = static_cast<int8_t>(-10 - k);
    c.red = static_cast<uint8_t>(k);
    c.flags[1] = 1;
    tap.command(c);
    commanded.push_back(jsonOf(c));
    if (k % 2 == 0) {
      QuiboBusDeliveryRequest r{};
      r.request_id = 7000 + static_cast<uint64_t>(k);
      r.address = c.address;
      r.timeout_ms = 500;
      r.blue = 50;
      tap.request(r);
      requested.push_back(jsonOf(r));
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  // Results have come by now; the killed recorder has written chunks.
  std::this_thread::sleep_for(seconds(1));
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] { return progressCounts(killed->output(), cut).size() >= 3; }, seconds(10)))
      << killed->output();
  killed->signal(SIGKILL);
  ASSERT_EQ(killed->waitExit(seconds(10)), std::nullopt) << "ended by its signal";
  std::this_thread::sleep_for(seconds(4) - (Clock::now() - started));
  recorder->signal(SIGINT);
  ASSERT_EQ(recorder->waitExit(seconds(20)), std::optional<int>(0)) << recorder->output();
  const std::string said = recorder->output();
  const std::string topicCount = std::to_string(bag::busTopics().size());
  EXPECT_NE(
      said.find("quibobag: recording " + topicCount + " topics to " + run + "; Ctrl-C ends it\n"),
      std::string::npos)
      << said;
  EXPECT_TRUE(
      std::regex_search(said, std::regex("quibobag: wrote " + run + ": [0-9]+ messages on " +
                                         topicCount + " topics in [0-9]+ chunks")))
      << said;
  // Once a second, and going up.
  const std::vector<uint64_t> counts = progressCounts(said, run);
  EXPECT_GE(counts.size(), 4u) << said;
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  EXPECT_GT(counts.back(), counts.front());

  // Each request answered, before the test says what it saw: a loaded
  // machine brings the last results a moment later.
  EXPECT_TRUE(quibo::test::pollUntil(
      [&] { return tap.count(QUIBO_TOPIC_DELIVERY_RESULT) >= requested.size(); }, seconds(10)));
  // What the test saw, and what a recorder must have: every command and
  // request written while both recorded, and the results of the requests.
  std::ofstream expected(kDir + "/expected.jsonl");
  // The bus's topics, and those the tap decodes (a topic added to the bus
  // is checked for its decoding alone until sample-json.h knows its type).
  std::string topics, compared;
  for (const bag::BusTopic &t : bag::busTopics()) {
    topics += (topics.empty() ? "" : ",") + jsonString(t.rosName);
    if (std::find(BusTap::topics().begin(), BusTap::topics().end(), t.topic) !=
        BusTap::topics().end()) {
      compared += (compared.empty() ? "" : ",") + jsonString(t.rosName);
    }
  }
  expected << "{\"topics\":[" << topics << "],\"compared\":[" << compared << "]}\n";
  for (const bag::BusTopic &t : bag::busTopics()) {
    for (const TapSample &s : tap.samples(t.topic)) {
      bool must = false;
      if (t.topic == QUIBO_TOPIC_ROBOT_COMMAND) {
        must = std::find(commanded.begin(), commanded.end(), s.json) != commanded.end();
      } else if (t.topic == QUIBO_TOPIC_DELIVERY_REQUEST) {
        must = std::find(requested.begin(), requested.end(), s.json) != requested.end();
      } else if (t.topic == QUIBO_TOPIC_DELIVERY_RESULT) {
        must = s.json.find("\"request_id\":\"70") != std::string::npos;
      }
      expected << "{\"topic\":" << jsonString(t.rosName)
               << ",\"must\":" << (must ? "true" : "false") << ",\"fields\":" << s.json << "}\n";
    }
  }
  EXPECT_EQ(tap.count(QUIBO_TOPIC_DELIVERY_RESULT), requested.size()) << "each request answered";
  const std::vector<uint64_t> cutCounts = progressCounts(killed->output(), cut);
  std::ofstream(kDir + "/cut-expected.json")
      << "{\"messagesWritten\":" << cutCounts.back() << "}\n";
  EXPECT_GT(cutCounts.back(), 0u);

  a->signal(SIGTERM);
  b->signal(SIGTERM);
  EXPECT_EQ(a->waitExit(seconds(15)), std::optional<int>(0));
  EXPECT_EQ(b->waitExit(seconds(15)), std::optional<int>(0));
}

}  // namespace
