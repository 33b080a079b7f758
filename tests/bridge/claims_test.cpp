// Bridges that must not start: a robot already served, a station name in
// use, two bridges claiming a robot at once, a bad command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <map>

#include "../sim/temp-dir.h"
#include "bridge-programs.h"
#include "bridge.h"
#include "poll-until.h"
#include "quibolink.h"

using namespace bustest;
using namespace bridgetest;
using std::chrono::seconds;

namespace {

// The zeroed array and the length of one byte less keep a terminator behind even a name that fills
// the buffer. The bridges run on this same machine, so the name found here is the one their
// messages must show.
std::string hostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

class Claims : public ::testing::Test {
 protected:
  void SetUp() override {
    useLoopbackBus();
    view_ = std::make_unique<BusView>();
    scene_ = dir_.write("scene.txt", gridScene({7, 8, 10, 20}));
  }

  void splitHeals(int bClockShiftS);

  // False for a station not seen yet. Both flags are needed: a station whose lease ran out still
  // has a record, and only alive tells it from a working one.
  bool serving(const std::string &name) const {
    const auto s = view_->station(name);
    return s && s->alive && s->serving;
  }

  simtest::TempDir dir_;
  std::unique_ptr<BusView> view_;
  std::string scene_;
};

struct RefusalCase {
  std::vector<std::string> args;
  std::string message;
};

TEST_F(Claims, ABridgeIsRefusedARobotOrANameThatALiveStationHas) {
  // This bridge must be serving before the others start; otherwise they would race it for the
  // claim, as in the next test, and the message could differ.
  const auto first =
      startBridge({"--station", "first", "--robots", "7,8"}, scene_, dir_.file("first.out"));
  ASSERT_TRUE(quibo::test::pollUntil([&] { return serving("first"); }, seconds(20)))
      << first->output();
  const std::string where = " station first on host " + hostName() + "; not starting";
  // The first case shares only robot 8 and asks for the free robot 10 as well, so one taken robot
  // is enough to refuse the whole bridge. The second asks for the free robot 20, so only the name
  // can be the reason.
  const RefusalCase cases[] = {
      {{"--station", "second", "--robots", "10,8"}, "robot 8 is already served by" + where},
      {{"--station", "first", "--robots", "20"},
       "the station name first is already used by" + where},
  };
  int n = 0;
  for (const RefusalCase &c : cases) {
    const auto refused = startBridge(c.args, scene_, dir_.file("refused" + std::to_string(++n)));
    EXPECT_EQ(refused->waitExit(seconds(15)), std::optional<int>(bridge::kExitRefused))
        << refused->output();
    // The newline is part of the search, so the message must end right after "not starting".
    EXPECT_NE(refused->output().find("quibobridge: " + c.message + "\n"), std::string::npos)
        << refused->output();
  }
  EXPECT_TRUE(serving("first")) << "a refused bridge disturbed the one serving";
  EXPECT_TRUE(first->running());
}

TEST_F(Claims, OfTwoBridgesStartingTogetherForOneRobotOneYields) {
  // Neither start waits for the other. Robot 8 is the only one in both lists, so it alone decides
  // which bridge yields.
  const auto a = startBridge({"--station", "a", "--robots", "7,8"}, scene_, dir_.file("a.out"));
  const auto b = startBridge({"--station", "b", "--robots", "8,10"}, scene_, dir_.file("b.out"));
  ASSERT_TRUE(quibo::test::pollUntil([&] { return serving("a") || serving("b"); }, seconds(20)));
  const bool aServes = serving("a");
  Program &loser = aServes ? *b : *a;
  Program &winner = aServes ? *a : *b;
  // A bridge that is still running after the wait gives an empty optional, which fails this
  // comparison just as a wrong status does.
  EXPECT_EQ(loser.waitExit(seconds(15)), std::optional<int>(bridge::kExitRefused))
      << loser.output();
  // Normally "also claimed by"; "already served by" if the winner was much faster.
  const std::string out = loser.output();
  EXPECT_NE(out.find("robot 8 is "), std::string::npos) << out;
  EXPECT_NE(out.find(std::string(" by station ") + (aServes ? "a" : "b") + " on host "),
            std::string::npos)
      << out;
  EXPECT_TRUE(winner.running()) << winner.output();
}

// Moving on by one character counts overlapping matches too: "aa" is found twice in "aaa".
size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Bridge a serves robots 7 and 8; it stops (a pause, or a network split),
// its lease runs out, and b starts for robots 8 and 10; then a goes on. Both
// serve robot 8 now: a, which started first, keeps it, also when b's
// machine's wall clock is an hour behind (b's start then reads an hour
// earlier); and b's states are not an hour old to a reader.
void Claims::splitHeals(int bClockShiftS) {
  const auto a = startBridge({"--station", "a", "--robots", "7,8"}, scene_, dir_.file("a.out"));
  ASSERT_TRUE(quibo::test::pollUntil([&] { return serving("a"); }, seconds(20))) << a->output();
  a->signal(SIGSTOP);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return !view_->station("a")->alive; }, seconds(10)));
  const auto b =
      startBridge({"--station", "b", "--robots", "8,10"}, scene_, dir_.file("b.out"),
                  bClockShiftS != 0 ? wallClockShiftedBy(bClockShiftS)
                                    : std::vector<std::pair<std::string, std::string>>{});
  ASSERT_TRUE(quibo::test::pollUntil([&] { return serving("b"); }, seconds(20))) << b->output();
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] { return view_->robot(8) && view_->robot(8)->last.station == std::string("b"); },
      seconds(10)));
  a->signal(SIGCONT);

  const std::string line = "quibobridge: robot 8 is also served by station a on host " +
                           hostName() + ", which started first; leaving it to a\n";
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        const auto sa = view_->station("a");
        const auto sb = view_->station("b");
        return sa && sb && sa->alive && sb->alive &&
               sa->conflicts == std::vector<ConflictRecord>{{8, "b", false}} &&
               sb->conflicts == std::vector<ConflictRecord>{{8, "a", true}} &&
               b->output().find(line) != std::string::npos;
      },
      seconds(10)))
      << b->output();
  EXPECT_EQ(a->output().find("robot 8 is also served"), std::string::npos) << a->output();

  // From now on robot 8's states come from a alone, and a request for it
  // gets one answer, from a.
  view_->trace(8);
  QuiboBusDeliveryRequest request{};
  request.timeout_ms = 5000;
  for (const auto &[id, address] : {std::pair{81, 8}, {82, 10}, {83, 7}}) {
    request.request_id = static_cast<uint64_t>(id);
    request.address = address;
    ASSERT_EQ(view_->request(request), DDS_RETCODE_OK);
  }
  ASSERT_TRUE(quibo::test::pollUntil([&] { return view_->results().size() >= 3; }, seconds(10)));
  std::this_thread::sleep_for(milliseconds(500));  // room for a second answer to show
  std::map<uint64_t, std::vector<std::string>> answeredBy;
  for (const QuiboBusDeliveryResult &r : view_->results())
    answeredBy[r.request_id].push_back(r.station);
  EXPECT_EQ(answeredBy[81], std::vector<std::string>{"a"});
  EXPECT_EQ(answeredBy[82], std::vector<std::string>{"b"});
  EXPECT_EQ(answeredBy[83], std::vector<std::string>{"a"});
  const std::vector<QuiboBusRobotState> states = view_->traced(8);
  EXPECT_FALSE(states.empty());
  for (const QuiboBusRobotState &s : states) EXPECT_STREQ(s.station, "a");
  EXPECT_EQ(count(b->output(), "robot 8 is also served"), 1u) << b->output();
  const auto robot10 = view_->robot(10);
  ASSERT_TRUE(robot10.has_value());
  EXPECT_LT(robot10->lastAgeMs, 1000) << "b's states look old to a reader";
  EXPECT_GT(robot10->lastAgeMs, -1000) << "b's states look to come from the future";

  // a vanishes: b takes robot 8 back.
  a->signal(SIGKILL);
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        const auto sb = view_->station("b");
        return sb->conflicts.empty() && view_->robot(8)->last.station == std::string("b");
      },
      seconds(10)))
      << b->output();
  EXPECT_NE(b->output().find("quibobridge: robot 8 is no longer served by station a; serving it "
                             "again\n"),
            std::string::npos)
      << b->output();
}

TEST_F(Claims, AfterASplitHealsTheStationThatStartedFirstKeepsTheRobotAndTheOtherSaysSo) {
  splitHeals(0);
}

TEST_F(Claims, NoWallClockDecidesWhichStationStartedFirst) { splitHeals(-3600); }

// As above, but a's base station is gone when it goes on: b, whose link runs,
// keeps robot 8, and a, which cannot reach it, stops it and leaves it to b.
TEST_F(Claims, AStationWhoseLinkIsDownWinsNoContest) {
  const auto a = startBridge({"--station", "a", "--robots", "7,8"}, scene_, dir_.file("a.out"),
                             {{"QUIBO_SIM_UNPLUG", "2500,120000"}});
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        const auto s = view_->station("a");
        return s && s->alive && s->serving && s->linkState == QUIBO_LINK_LOST;
      },
      seconds(20)))
      << a->output();
  a->signal(SIGSTOP);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return !view_->station("a")->alive; }, seconds(10)));
  const auto b = startBridge({"--station", "b", "--robots", "8,10"}, scene_, dir_.file("b.out"));
  ASSERT_TRUE(quibo::test::pollUntil([&] { return serving("b"); }, seconds(20))) << b->output();
  a->signal(SIGCONT);
  const std::string line = "quibobridge: robot 8 is also served by station b on host " +
                           hostName() + ", whose link runs; leaving it to b\n";
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        const auto sa = view_->station("a");
        const auto sb = view_->station("b");
        return sa && sb && sa->alive &&
               sa->conflicts == std::vector<ConflictRecord>{{8, "b", true}} &&
               sb->conflicts == std::vector<ConflictRecord>{{8, "a", false}} &&
               a->output().find(line) != std::string::npos;
      },
      seconds(10)))
      << a->output() << b->output();
  EXPECT_EQ(b->output().find("leaving it to a"), std::string::npos) << b->output();
  // b serves robot 8 on: its states keep coming, from b.
  view_->trace(8);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return view_->traced(8).size() >= 20; }, seconds(10)));
  for (const QuiboBusRobotState &s : view_->traced(8)) EXPECT_STREQ(s.station, "b");
}

// a serves robots 7 and 8 and stops past its lease; b starts for 8 and 10
// and answers the requests for robot 8 meanwhile. When a goes on, it keeps
// robot 8 (it started first), but answers none of those requests again; a
// request for robot 7, which waited in the stall past its time-out, is
// answered timed out and never drives the robot.
TEST_F(Claims, ABridgeThatStalledAnswersNoRequestThatAnotherStationAnswered) {
  const auto a = startBridge({"--station", "a", "--robots", "7,8"}, scene_, dir_.file("a.out"));
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] { return serving("a") && view_->requestReaders() == 1 && view_->robot(7); }, seconds(20)))
      << a->output();
  a->signal(SIGSTOP);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return !view_->station("a")->alive; }, seconds(10)));
  const auto b = startBridge({"--station", "b", "--robots", "8,10"}, scene_, dir_.file("b.out"));
  ASSERT_TRUE(quibo::test::pollUntil([&] { return serving("b") && view_->requestReaders() == 2; },
                                     seconds(20)))
      << b->output();
  constexpr int kRequests = 50;
  QuiboBusDeliveryRequest request{};
  request.address = 8;
  request.timeout_ms = 3000;
  for (int i = 0; i < kRequests; ++i) {
    request.request_id = 800 + static_cast<uint64_t>(i);
    request.green = static_cast<uint8_t>(i);
    ASSERT_EQ(view_->request(request), DDS_RETCODE_OK);
    std::this_thread::sleep_for(milliseconds(20));
  }
  request.request_id = 700;
  request.address = 7;
  request.timeout_ms = 500;
  request.left_speed = request.right_speed = 60;
  ASSERT_EQ(view_->request(request), DDS_RETCODE_OK);
  ASSERT_TRUE(
      quibo::test::pollUntil([&] { return view_->results().size() >= kRequests; }, seconds(10)));
  std::this_thread::sleep_for(milliseconds(1000));  // well past robot 7's request's time-out
  const int stepsBefore = view_->robot(7)->last.left_steps;
  a->signal(SIGCONT);
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        const auto sb = view_->station("b");
        return sb && sb->conflicts == std::vector<ConflictRecord>{{8, "a", true}};
      },
      seconds(10)))
      << b->output();
  std::this_thread::sleep_for(seconds(3));  // room for a's answers, if it gave any
  std::map<uint64_t, std::vector<std::string>> answeredBy;
  std::map<uint64_t, uint8_t> status;
  for (const QuiboBusDeliveryResult &r : view_->results()) {
    answeredBy[r.request_id].push_back(r.station);
    status[r.request_id] = r.status;
  }
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(answeredBy[800 + static_cast<uint64_t>(i)], std::vector<std::string>{"b"})
        << "request " << 800 + i << (i == 0 ? a->output() : "");
  }
  EXPECT_EQ(answeredBy[700], std::vector<std::string>{"a"}) << a->output();
  EXPECT_EQ(status[700], quibolink_msg_DeliveryResult_Constants_TIMED_OUT);
  EXPECT_EQ(view_->robot(7)->last.left_steps, stepsBefore) << "a stale request drove robot 7";
}

// No fixture here: the program must give up on its arguments before any bus or scene matters.
TEST(BridgeProgram, ABadCommandLineEndsWithUsageAndStatus2) {
  simtest::TempDir dir;
  Program p(QUIBOBRIDGE_PATH, {"--robots", "1,2"}, {}, dir.file("out"));
  EXPECT_EQ(p.waitExit(seconds(10)), std::optional<int>(bridge::kExitUsage));
  // A reverse search from position 0 can match only there, so this says the output begins with the
  // text, with nothing printed before it.
  EXPECT_EQ(p.output().rfind("quibobridge: no station name given (--station NAME)\nusage: ", 0), 0u)
      << p.output();
}

}  // namespace
