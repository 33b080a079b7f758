// One quibobridge on the simulator variant of the library, seen from the
// bus: the states of its robots, commands into its table, confirmed
// deliveries, the clean stop.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "../sim/temp-dir.h"
#include "bridge-programs.h"
#include "clocks.h"
#include "poll-until.h"
#include "quibolink.h"
#include "sim-constants.h"
#include "take-samples.h"

using namespace bustest;
using namespace bridgetest;
using std::chrono::seconds;

namespace {

// Robots 7 and 8 stand in the scene; 9 is served but never answers.
constexpr int kDriven = 7;
constexpr int kStill = 8;
constexpr int kAbsent = 9;

class OneStation : public ::testing::Test {
 protected:
  void SetUp() override {
    useLoopbackBus();
    view_ = std::make_unique<BusView>();
  }

  // The bridge "solo" for robots 7, 8 and 9, with these options (and
  // simulator settings) besides.
  void start(const std::vector<std::string> &extra = {},
             const std::vector<std::pair<std::string, std::string>> &simulator = {}) {
    const std::string scene = dir_.write("scene.txt", gridScene({kDriven, kStill}));
    std::vector<std::string> args{"--station", "solo", "--robots", "7,8,9"};
    args.insert(args.end(), extra.begin(), extra.end());
    bridge_ = startBridge(args, scene, dir_.file("bridge.out"), simulator);
    ASSERT_TRUE(quibo::test::pollUntil(
        [&] {
          const auto s = view_->station("solo");
          return s && s->alive && s->serving && view_->commandReaders() == 1 &&
                 view_->requestReaders() == 1;
        },
        seconds(20)))
        << bridge_->output();
  }

  // On a timeout the failure is recorded and a zeroed state returned, so the caller goes on
  // without dereferencing an empty record.
  QuiboBusRobotState waitForState(int address) {
    std::optional<RobotRecord> r;
    EXPECT_TRUE(quibo::test::pollUntil([&] { return (r = view_->robot(address)).has_value(); },
                                       seconds(10)))
        << "no state of robot " << address;
    return r ? r->last : QuiboBusRobotState{};
  }

  // The robot must have been seen already, since the record is used unchecked; tests call
  // waitForState first.
  int steps(int address) const { return view_->robot(address)->last.left_steps; }

  // Whether the robot's wheels turn: its steps move between two states 300 ms apart.
  bool driving(int address) const {
    // Each call blocks for 300 ms, in which a robot at speed 60 makes about 180 steps. Only the
    // left wheel is compared, and a robot with no new state in that time counts as standing.
    const int before = steps(address);
    std::this_thread::sleep_for(milliseconds(300));
    return steps(address) != before;
  }

  simtest::TempDir dir_;
  std::unique_ptr<BusView> view_;
  std::unique_ptr<Program> bridge_;
};

TEST_F(OneStation, PublishesEachReportOfItsRobotsWithWhatTheRobotSensed) {
  start();
  const StationRecord station = *view_->station("solo");
  // The station announces its robots in the order of the command line, including robot 9, which
  // never reports.
  EXPECT_EQ(station.robots, (std::vector<int>{kDriven, kStill, kAbsent}));
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        const auto r = view_->robot(kStill);
        return r && r->samples >= 50;
      },
      seconds(10)));
  const RobotRecord r = *view_->robot(kStill);
  EXPECT_STREQ(r.last.station, "solo");
  // One sample per report: the counters of the first and the last sample
  // span as many reports as samples came (a few may be lost on the way).
  const uint64_t reports = r.last.reports - r.first.reports + 1;
  // With counters 101 in the first sample and 200 in the last, 100 reports were made, so between
  // 90 and 100 samples must have come.
  EXPECT_GE(r.samples, reports * 9 / 10);
  EXPECT_LE(r.samples, reports) << "a sample without a new report";
  EXPECT_GT(r.last.reports, r.first.reports);
  EXPECT_LT(r.last.us_since_report, 1000000u);
  EXPECT_GE(r.last.link_quality, 0.0);
  EXPECT_LE(r.last.link_quality, 100.0);
  // The light readings may stray by 50 from the simulator's level, while acceleration and battery
  // below must match exactly.
  EXPECT_NEAR(r.last.ground[0], sim::kGroundLight, 50);
  EXPECT_NEAR(r.last.proximity_ambient[3], sim::kAmbientLevel, 50);
  EXPECT_EQ(r.last.acc_z, sim::kAccOneG);
  EXPECT_EQ(r.last.battery_percent, 100);
  EXPECT_FALSE(view_->robot(kAbsent).has_value()) << "robot 9 never reported";
}

TEST_F(OneStation, CommandsGoIntoTheTableAndStopWhenTheirWriterLeaves) {
  start();
  // Both positions are taken before the command is written, so the steps counted below are those
  // it caused.
  const QuiboBusRobotState before = waitForState(kDriven);
  const QuiboBusRobotState stillBefore = waitForState(kStill);
  QuiboBusRobotCommand go{};
  go.address = kDriven;
  go.left_speed = 60;
  go.right_speed = 60;
  go.green = 100;
  view_->command(go);
  // 60 units are 600 motor steps per second.
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] { return view_->robot(kDriven)->last.left_steps - before.left_steps > 300; },
      seconds(10)))
      << "the robot did not drive";
  // Checked only after the other robot has gone more than 300 steps, by which time a stray command
  // would have shown. The match is exact, as a robot at rest makes no steps.
  EXPECT_EQ(view_->robot(kStill)->last.left_steps, stillBefore.left_steps)
      << "a command for one robot moved another";

  // Only the writer goes; the view stays on the bus to watch the robot, so the bridge has to
  // notice the end of the writer and not of the whole program.
  view_->dropCommandWriter();
  ASSERT_TRUE(quibo::test::pollUntil([&] { return !driving(kDriven); }, seconds(10)))
      << "the robot drove on after its commander left";
}

TEST_F(OneStation, TheRobotsOfARequesterThatDiedStop) {
  start({"--command-timeout", "0"});  // no deadline: only the requester's end stops them
  waitForState(kDriven);
  // The requester is a process of its own so that it can be killed without warning while the test
  // keeps watching.
  const auto requester = startRequester(60, {kDriven}, dir_.file("requester.out"));
  ASSERT_TRUE(quibo::test::pollUntil([&] { return driving(kDriven); }, seconds(10)))
      << requester->output();
  // It drives on for as long as its requester lives, past any lease.
  std::this_thread::sleep_for(milliseconds(1500));
  ASSERT_TRUE(driving(kDriven)) << "stopped while its requester lived";
  const auto killedAt = Clock::now();
  requester->signal(SIGKILL);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return !driving(kDriven); }, seconds(10)))
      << "the robot drove on after its requester died";
  // The time includes the last 300 ms window of driving, so it cannot be below 300 even if the
  // robot stopped at once.
  RecordProperty(
      "stopped_after_ms",
      static_cast<int>(std::chrono::duration_cast<milliseconds>(Clock::now() - killedAt).count()));
}

TEST_F(OneStation, ARobotWhoseCommandIsPastTheDeadlineStops) {
  start({"--command-timeout", "400"});
  // The deadline is also announced on the bus, where commanders can read it.
  EXPECT_EQ(view_->station("solo")->commandTimeoutMs, 400u);
  waitForState(kDriven);
  QuiboBusRobotCommand go{};
  go.address = kDriven;
  go.left_speed = 60;
  go.right_speed = 60;
  view_->command(go);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return driving(kDriven); }, seconds(10)));
  // Its commander is still on the bus, but has not written since.
  const auto commandedAt = Clock::now();
  ASSERT_TRUE(quibo::test::pollUntil([&] { return !driving(kDriven); }, seconds(10)));
  EXPECT_GT(Clock::now() - commandedAt, milliseconds(300)) << "stopped before the deadline";
  // Commanded again, it drives again.
  view_->command(go);
  EXPECT_TRUE(quibo::test::pollUntil([&] { return driving(kDriven); }, seconds(10)));
}

TEST_F(OneStation, EachStateSaysWhenItsReportWasDecodedAndOfWhichKind) {
  start();
  waitForState(kDriven);
  QuiboBusRobotCommand go{};
  go.address = kDriven;
  go.left_speed = 60;
  go.right_speed = -60;
  view_->command(go);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return driving(kDriven); }, seconds(10)));
  const int64_t tracedFromNs = quibo::wallNanos();
  view_->trace(kDriven);
  ASSERT_TRUE(
      quibo::test::pollUntil([&] { return view_->traced(kDriven).size() >= 60; }, seconds(10)));
  const int64_t tracedToNs = quibo::wallNanos();
  const std::vector<QuiboBusRobotState> samples = view_->traced(kDriven);
  std::set<int> kinds;
  int stepChanges = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    const QuiboBusRobotState &a = samples[i - 1];
    const QuiboBusRobotState &b = samples[i];
    const int64_t stampNs = int64_t{b.stamp_sec} * 1000000000 + b.stamp_nanosec;
    const int64_t before = int64_t{a.stamp_sec} * 1000000000 + a.stamp_nanosec;
    kinds.insert(b.report_kind);
    EXPECT_LT(b.stamp_nanosec, 1000000000u);
    EXPECT_GT(stampNs, tracedFromNs - 1000000000) << "decoded long before it was published";
    EXPECT_LT(stampNs, tracedToNs) << "decoded after it came";
    if (b.reports == a.reports + 1) {
      EXPECT_GT(stampNs, before) << "the next report, decoded no later than the last";
      EXPECT_LT(stampNs - before, 1000000000) << "a robot alone in its group reports every 4 ms";
    }
    // A report refreshes the fields of its kind only.
    if (b.left_steps != a.left_steps || b.odom_theta != a.odom_theta) {
      ++stepChanges;
      EXPECT_EQ(b.report_kind, quibolink_msg_RobotState_Constants_REPORT_ODOMETRY);
    }
    if (b.acc_z != a.acc_z || b.battery_adc != a.battery_adc) {
      EXPECT_EQ(b.report_kind, quibolink_msg_RobotState_Constants_REPORT_GROUND_AMBIENT);
    }
  }
  EXPECT_GT(stepChanges, 5) << "a turning robot's steps move with each odometry report";
  EXPECT_EQ(kinds, (std::set<int>{3, 4, 5, 6, 7})) << "the five kinds in turn";
}

// Ten summaries a second, each with every robot the station commands: the
// one driven moves, with its odometry and every kind of report come; the
// one losing nine replies of ten has the low link alarm of its own slots;
// the one that never answers is silent; and none is old.
TEST_F(OneStation, PublishesAFleetSummaryOfItsRobotsTenTimesASecond) {
  // The driven one drives on.
  start({"--command-timeout", "0"}, {{"QUIBO_SIM_ROBOT_LOSS", std::to_string(kStill) + "=90"}});
  const dds_entity_t participant = dds_create_participant(DDS_DOMAIN_DEFAULT, nullptr, nullptr);
  ASSERT_GT(participant, 0);
  const dds_entity_t reader = quibobus_create_reader(participant, QUIBO_TOPIC_FLEET_SUMMARY);
  ASSERT_GT(reader, 0);
  waitForState(kDriven);
  QuiboBusRobotCommand go{};
  go.address = kDriven;
  go.left_speed = 60;
  go.right_speed = 60;
  view_->command(go);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return driving(kDriven); }, seconds(10)));
  // Robot 9 has been silent for 2 s since the station began by then.
  std::this_thread::sleep_for(milliseconds(2000));
  bus::takeSamples<QuiboBusFleetSummary>(reader, [](const auto &, const auto &) {});
  const auto from = Clock::now();
  std::this_thread::sleep_for(milliseconds(1000));
  std::vector<QuiboBusFleetSummary> summaries;
  std::vector<std::vector<QuiboBusRobotSummary>> robots;
  bus::takeSamples<QuiboBusFleetSummary>(
      reader, [&](const QuiboBusFleetSummary &s, const dds_sample_info_t &info) {
        if (!info.valid_data) return;
        summaries.push_back(s);
        robots.emplace_back(s.robots._buffer, s.robots._buffer + s.robots._length);
      });
  const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
  EXPECT_GE(summaries.size(), static_cast<size_t>(7 * seconds))
      << "summaries in " << seconds << " s";
  EXPECT_LE(summaries.size(), static_cast<size_t>(11 * seconds + 1));
  ASSERT_FALSE(robots.empty());
  const std::vector<QuiboBusRobotSummary> &last = robots.back();
  EXPECT_STREQ(summaries.back().station, "solo");
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0].address, kDriven);
  EXPECT_TRUE(last[0].moving);
  EXPECT_LT(last[0].ms_since_report, 500u);
  EXPECT_EQ(last[0].battery_percent, 100);
  EXPECT_EQ(last[0].alarms, 0);
  EXPECT_EQ(last[0].reply_share, 100);
  EXPECT_EQ(last[0].report_kinds, 0xf8) << "kinds 3 to 7";
  EXPECT_TRUE(last[0].odom_x != 0 || last[0].odom_y != 0) << "it drove";
  EXPECT_FALSE(last[1].moving);
  EXPECT_LT(last[1].reply_share, 30);
  EXPECT_EQ(last[1].alarms, quibolink_msg_FleetSummary_Constants_ALARM_LOW_LINK);
  EXPECT_EQ(last[2].address, kAbsent);
  EXPECT_EQ(last[2].ms_since_report, quibolink_msg_FleetSummary_Constants_NEVER_REPORTED);
  EXPECT_EQ(last[2].alarms, quibolink_msg_FleetSummary_Constants_ALARM_SILENT);
  dds_delete(participant);
}

// Requests and statuses are paired by index. An empty list of statuses means that the bridge must
// not answer at all.
struct DeliveryCase {
  const char *what;
  std::vector<QuiboBusDeliveryRequest> requests;  // written one after the other
  std::vector<uint8_t> statuses;                  // their results, in order of request
};

QuiboBusDeliveryRequest requestFor(uint64_t id, int address, uint32_t timeoutMs) {
  QuiboBusDeliveryRequest r{};
  r.request_id = id;
  r.address = address;
  r.timeout_ms = timeoutMs;
  r.red = 100;
  r.left_speed = 5;
  r.right_speed = -5;
  return r;
}

TEST_F(OneStation, DeliveriesAreAnsweredDeliveredTimedOutOrSuperseded) {
  constexpr uint8_t kDelivered = quibolink_msg_DeliveryResult_Constants_DELIVERED;
  constexpr uint8_t kTimedOut = quibolink_msg_DeliveryResult_Constants_TIMED_OUT;
  constexpr uint8_t kSuperseded = quibolink_msg_DeliveryResult_Constants_SUPERSEDED;
  start();
  waitForState(kStill);
  // The ids are unique over all cases, because the view keeps earlier results. Requests 3 and 4 go
  // to one robot back to back, so the second overtakes the first. In the last case robot 9's 400
  // ms must not hold up robot 8, so request 7 may well be answered before 6.
  const DeliveryCase cases[] = {
      {"a robot that answers", {requestFor(1, kStill, 3000)}, {kDelivered}},
      {"a robot that never answers", {requestFor(2, kAbsent, 300)}, {kTimedOut}},
      {"a newer request first",
       {requestFor(3, kStill, 3000), requestFor(4, kStill, 3000)},
       {kSuperseded, kDelivered}},
      {"robots of other stations are left alone", {requestFor(5, 4242, 100)}, {}},
      {"two robots at once",
       {requestFor(6, kAbsent, 400), requestFor(7, kStill, 3000)},
       {kTimedOut, kDelivered}},
  };
  for (const DeliveryCase &c : cases) {
    // Results pile up over the cases; those from this index on belong to the current one.
    const size_t before = view_->results().size();
    for (const QuiboBusDeliveryRequest &r : c.requests) view_->request(r);
    // With no answer expected, the poll below is true at once, so this second, ten times the
    // request's timeout, is what gives a wrong answer time to appear.
    std::this_thread::sleep_for(milliseconds(c.statuses.empty() ? 1000 : 0));
    ASSERT_TRUE(quibo::test::pollUntil(
        [&] { return view_->results().size() >= before + c.statuses.size(); }, seconds(10)))
        << c.what;
    const std::vector<QuiboBusDeliveryResult> all = view_->results();
    // The poll accepts more results than expected; this exact count is what catches a surplus one.
    ASSERT_EQ(all.size(), before + c.statuses.size()) << c.what;
    for (size_t i = 0; i < c.statuses.size(); ++i) {
      const QuiboBusDeliveryResult &result = all[before + i];
      const QuiboBusDeliveryRequest *asked = nullptr;
      // Results are matched by id, since they need not come in the order of the requests.
      for (const QuiboBusDeliveryRequest &r : c.requests) {
        if (r.request_id == result.request_id) asked = &r;
      }
      ASSERT_NE(asked, nullptr) << c.what;
      // The pointer leads into the case's own vector, so its distance from the start is the index
      // of the expected status. It must not be null here, hence the assertion before.
      const size_t which = static_cast<size_t>(asked - c.requests.data());
      EXPECT_EQ(result.status, c.statuses[which]) << c.what;
      EXPECT_EQ(result.address, asked->address) << c.what;
      EXPECT_STREQ(result.station, "solo");
      if (result.status == kDelivered) {
        EXPECT_GT(result.latency_us, 0u) << c.what;
        // Milliseconds become microseconds in 64 bits: a delivery within 3000 ms must take less
        // than 3000000 us, and a timeout after 300 ms at least 300000 us.
        EXPECT_LT(result.latency_us, uint64_t{asked->timeout_ms} * 1000) << c.what;
      }
      if (result.status == kTimedOut) {
        EXPECT_GE(result.latency_us, uint64_t{asked->timeout_ms} * 1000) << c.what;
      }
    }
  }
}

// A line counts once however often it holds the text, so this gives the number of messages and not
// of matches.
size_t linesWith(const std::string &text, const std::string &part) {
  size_t n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) n += line.find(part) != std::string::npos;
  return n;
}

// What the lines of the kind tell in all: one each, N for "(repeated N times)".
uint64_t timesTold(const std::string &text, const std::string &part) {
  uint64_t n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(part) == std::string::npos) continue;
    // The searched text is 11 characters long, so the number starts at at + 11, and stoull stops
    // at the space behind it. A plain line followed by one "(repeated 19 times)" gives 20.
    const size_t at = line.find(" (repeated ");
    n += at == std::string::npos ? 1 : std::stoull(line.substr(at + 11));
  }
  return n;
}

// A holder of its own participant, so that it can leave the bus.
struct Holder {
  Holder() {
    std::string error;
    participant = bus::Participant::join(error);
    EXPECT_TRUE(participant) << error;
    writer = participant->writer(QUIBO_TOPIC_ROBOT_HOLD, "hold writer");
  }
  bool matched() const {
    dds_publication_matched_status_t status{};
    dds_get_publication_matched_status(writer, &status);
    return status.current_count == 1;
  }
  void write(int address, bool hold) const {
    QuiboBusRobotHold h{};
    h.address = address;
    h.hold = hold;
    std::snprintf(h.holder, sizeof h.holder, "the test's holder");
    dds_write(writer, &h);
  }
  std::unique_ptr<bus::Participant> participant;
  dds_entity_t writer = 0;
};

TEST_F(OneStation, AHeldRobotStandsThroughCommandsAndItsHolderLeavingUntilReleased) {
  start();
  waitForState(kDriven);
  QuiboBusRobotCommand go{};
  go.address = kDriven;
  go.left_speed = 60;
  go.right_speed = 60;
  view_->command(go);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return driving(kDriven); }, seconds(10)));

  auto holder = std::make_unique<Holder>();
  ASSERT_TRUE(quibo::test::pollUntil([&] { return holder->matched(); }, seconds(10)));
  holder->write(kDriven, true);
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] { return view_->station("solo")->held == std::vector<int>{kDriven}; }, seconds(5)))
      << bridge_->output();
  EXPECT_TRUE(quibo::test::pollUntil([&] { return !driving(kDriven); }, seconds(5)));

  // Commands are dropped, requests answered HELD at once; the holder leaves.
  const size_t results = view_->results().size();
  view_->request(requestFor(90, kDriven, 3000));
  holder.reset();
  for (int i = 0; i < 4; ++i) {
    view_->command(go);
    EXPECT_FALSE(driving(kDriven)) << "a held robot took a command";
  }
  ASSERT_TRUE(
      quibo::test::pollUntil([&] { return view_->results().size() > results; }, seconds(5)));
  const QuiboBusDeliveryResult refused = view_->results()[results];
  EXPECT_EQ(refused.request_id, 90u);
  EXPECT_EQ(refused.status, quibolink_msg_DeliveryResult_Constants_HELD);
  EXPECT_EQ(view_->station("solo")->held, std::vector<int>{kDriven}) << "its holder left";

  // A release from anyone; the robot stands until its next command.
  const Holder releaser;
  ASSERT_TRUE(quibo::test::pollUntil([&] { return releaser.matched(); }, seconds(10)));
  releaser.write(kDriven, false);
  ASSERT_TRUE(
      quibo::test::pollUntil([&] { return view_->station("solo")->held.empty(); }, seconds(5)));
  EXPECT_FALSE(driving(kDriven));
  view_->command(go);
  EXPECT_TRUE(quibo::test::pollUntil([&] { return driving(kDriven); }, seconds(10)));
  EXPECT_EQ(linesWith(bridge_->output(),
                      "quibobridge: holding robots 7 at wheels 0 for the test's holder"),
            1u)
      << bridge_->output();
  EXPECT_EQ(linesWith(bridge_->output(), "quibobridge: released robots 7 for the test's holder"),
            1u);
}

// A program on the bus that writes malformed Station samples ten times a
// second and more: the bridge says so in a line a second with the count, and
// serves on.
TEST_F(OneStation, MalformedSamplesMakeALineASecondWithTheirCount) {
  start();
  constexpr int kSamples = 40;
  // This process and the loop below write at the same time, 40 samples each at 50 ms, so both
  // kinds of complaint run for about two seconds side by side.
  Program oversized(MALFORMED_STATION_PATH, {std::to_string(kSamples), "50"}, {},
                    dir_.file("malformed.out"));
  // And well-formed DDS samples that no station would send.
  const dds_entity_t participant = dds_create_participant(DDS_DOMAIN_DEFAULT, nullptr, nullptr);
  ASSERT_GT(participant, 0);
  const dds_entity_t forger = quibobus_create_writer(participant, QUIBO_TOPIC_STATION);
  // Address 0 is what makes the sample invalid. Robot 7 is one that solo serves, so a bridge that
  // accepted the sample would list a conflict.
  int32_t robots[] = {7, 0};
  QuiboBusStation forged{};
  std::snprintf(forged.name, sizeof forged.name, "forged");
  std::snprintf(forged.host, sizeof forged.host, "pc-9");
  forged.started_ns = 1;
  forged.serving = true;
  // The sequence only points at the local array, which therefore has to outlive the writes; as the
  // struct is zeroed, the sequence does not own the buffer.
  forged.robots._buffer = robots;
  forged.robots._length = forged.robots._maximum = 2;
  for (int i = 0; i < kSamples; ++i) {
    dds_write(forger, &forged);
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(oversized.waitExit(seconds(20)), std::optional<int>(0)) << oversized.output();
  dds_delete(participant);
  EXPECT_TRUE(view_->station("solo")->conflicts.empty()) << "a forged claim was believed";

  bridge_->signal(SIGTERM);
  // The output is read only after the exit, as the last repeat counts are printed on the way out.
  ASSERT_EQ(bridge_->waitExit(seconds(15)), std::optional<int>(0)) << bridge_->output();
  const std::string out = bridge_->output();
  // The first kind comes from the DDS library, which drops the sample before the bridge sees it;
  // the second from the bridge's own check of a sample that arrived intact.
  for (const std::string kind : {"quibobridge: Cyclone DDS: ",
                                 "quibobridge: ignoring a Station sample: a robot address is out "
                                 "of range"}) {
    // Over two seconds: the first, one a second, and the rest at the stop.
    EXPECT_GE(linesWith(out, kind), 2u) << kind << "\n" << out;
    EXPECT_LE(linesWith(out, kind), 5u) << kind << "\n" << out;
    // Larger than the number of lines means that at least one line stands for several samples.
    EXPECT_GT(timesTold(out, kind), linesWith(out, kind)) << "no count of repeats\n" << out;
    EXPECT_LE(timesTold(out, kind), uint64_t{kSamples}) << kind << "\n" << out;
    // At least 30 of the 40 must be accounted for; the rest is room for samples that did not reach
    // the bridge.
    EXPECT_GE(timesTold(out, kind), uint64_t{kSamples} * 3 / 4) << kind << "\n" << out;
  }
}

// A program publishes a Station that claims robot 7, serving, its link
// running, and says it has run for a day: the bridge leaves the robot to
// it, as to any station that goes before it, but stops its wheels first.
// The robot's last command came from a commander that is still on the bus
// and that no longer writes: nobody else would stop it. While the robot is
// another's, this bridge publishes none of its states; once the forger has
// gone and the bridge serves the robot again, the robot stands: it was
// stopped before it was left (left with its command, it drives on as soon
// as it is back in the table).
TEST_F(OneStation, ARobotLeftToAnotherStationIsStoppedFirst) {
  start({"--command-timeout", "0"});  // no deadline to stop it either
  waitForState(kDriven);
  QuiboBusRobotCommand go{};
  go.address = kDriven;
  go.left_speed = 60;
  go.right_speed = 60;
  view_->command(go);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return driving(kDriven); }, seconds(10)));

  const dds_entity_t participant = dds_create_participant(DDS_DOMAIN_DEFAULT, nullptr, nullptr);
  ASSERT_GT(participant, 0);
  const dds_entity_t forger = quibobus_create_writer(participant, QUIBO_TOPIC_STATION);
  int32_t robots[] = {kDriven};
  QuiboBusStation forged{};
  std::snprintf(forged.name, sizeof forged.name, "forged");
  std::snprintf(forged.host, sizeof forged.host, "pc-9");
  forged.started_ns = 1;
  forged.serving = true;
  forged.link_state = QUIBO_LINK_RUNNING;
  forged.us_since_start = uint64_t{24} * 3600 * 1000 * 1000;
  forged.robots._buffer = robots;
  forged.robots._length = forged.robots._maximum = 1;
  std::atomic<bool> done{false};
  std::thread forging([&] {
    while (!done.load()) {
      dds_write(forger, &forged);
      std::this_thread::sleep_for(milliseconds(200));
    }
  });
  const bool left = quibo::test::pollUntil(
      [&] {
        return bridge_->output().find(
                   "quibobridge: robot 7 is also served by station forged on "
                   "host pc-9, which started first; leaving it to forged\n") != std::string::npos;
      },
      seconds(10));
  const int stepsWhenLeft = view_->robot(kDriven)->last.left_steps;
  std::this_thread::sleep_for(seconds(3));
  done.store(true);
  forging.join();
  dds_delete(participant);
  ASSERT_TRUE(left) << bridge_->output();
  // The forger is gone: the bridge serves the robot again.
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        return bridge_->output().find(
                   "quibobridge: robot 7 is no longer served by station "
                   "forged; serving it again\n") != std::string::npos;
      },
      seconds(10)))
      << bridge_->output();
  view_->trace(kDriven);
  // The steps of its states are those of its last odometry report: judge by
  // new ones.
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        for (const QuiboBusRobotState &t : view_->traced(kDriven)) {
          if (t.report_kind == quibolink_msg_RobotState_Constants_REPORT_ODOMETRY) return true;
        }
        return false;
      },
      seconds(10)));
  EXPECT_FALSE(driving(kDriven)) << "the robot was left to another station with its command";
  RecordProperty("steps_since_left", view_->robot(kDriven)->last.left_steps - stepsWhenLeft);
}

// The bridge stands still for 1.2 s (SIGSTOP) while deliveries to a robot
// that never answers are pending: its requester is still on the bus, so they
// end timed out in their own time, not superseded on the resume.
TEST_F(OneStation, AfterAStallARequesterThatIsStillOnTheBusKeepsItsRequests) {
  start({"--command-timeout", "4000"});
  waitForState(kStill);
  QuiboBusDeliveryRequest r{};
  r.request_id = 901;
  r.address = kAbsent;
  r.timeout_ms = 3000;
  ASSERT_EQ(view_->request(r), DDS_RETCODE_OK);
  std::this_thread::sleep_for(milliseconds(300));
  bridge_->signal(SIGSTOP);
  std::this_thread::sleep_for(milliseconds(1200));
  bridge_->signal(SIGCONT);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return !view_->results().empty(); }, seconds(10)))
      << bridge_->output();
  const QuiboBusDeliveryResult result = view_->results().front();
  EXPECT_EQ(result.request_id, 901u);
  EXPECT_EQ(result.status, quibolink_msg_DeliveryResult_Constants_TIMED_OUT) << bridge_->output();
  EXPECT_GE(result.latency_us, 3000u * 1000);
}

TEST_F(OneStation, StopsCleanlyOnSigintOrSigterm) {
  start();
  waitForState(kStill);
  bridge_->signal(SIGTERM);
  const std::optional<int> status = bridge_->waitExit(seconds(15));
  // Fatal, because the status is dereferenced next and is empty if the bridge did not exit in
  // time.
  ASSERT_TRUE(status.has_value()) << bridge_->output();
  EXPECT_EQ(*status, 0);
  // Robot 9 never answers, so it cannot confirm.
  EXPECT_NE(bridge_->output().find("station solo stopped; 2 of 3 robots confirmed at rest"),
            std::string::npos)
      << bridge_->output();
  EXPECT_TRUE(quibo::test::pollUntil([&] { return !view_->station("solo")->alive; }, seconds(2)))
      << "the station's instance was not disposed";

  const std::string scene = dir_.write("scene2.txt", gridScene({kDriven}));
  // The first bridge has exited, so robot 7 is free to be claimed again. It is the only robot
  // served here and stands in the scene, so this time all can confirm.
  const auto second =
      startBridge({"--station", "again", "--robots", "7"}, scene, dir_.file("again.out"));
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        const auto s = view_->station("again");
        return s && s->serving;
      },
      seconds(20)));
  second->signal(SIGINT);
  EXPECT_EQ(second->waitExit(seconds(15)), std::optional<int>(0)) << second->output();
  EXPECT_NE(second->output().find("station again stopped; 1 of 1 robots confirmed at rest"),
            std::string::npos)
      << second->output();
}

}  // namespace
