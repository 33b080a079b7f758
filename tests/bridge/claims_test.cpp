// Bridges that must not start: a robot already served, a station name in
// use, two bridges claiming a robot at once, a bad command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include "../sim/temp-dir.h"
#include "bridge.h"
#include "bus-harness.h"
#include "poll-until.h"

using namespace bridgetest;
using std::chrono::seconds;

namespace {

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
  const auto first =
      startBridge({"--station", "first", "--robots", "7,8"}, scene_, dir_.file("first.out"));
  ASSERT_TRUE(quibo::test::pollUntil([&] { return serving("first"); }, seconds(20))) << first->output();
  const std::string where = " station first on host " + hostName() + "; not starting";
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
    EXPECT_NE(refused->output().find("quibobridge: " + c.message + "\n"), std::string::npos)
        << refused->output();
  }
  EXPECT_TRUE(serving("first")) << "a refused bridge disturbed the one serving";
  EXPECT_TRUE(first->running());
}

TEST_F(Claims, OfTwoBridgesStartingTogetherForOneRobotOneYields) {
  const auto a = startBridge({"--station", "a", "--robots", "7,8"}, scene_, dir_.file("a.out"));
  const auto b = startBridge({"--station", "b", "--robots", "8,10"}, scene_, dir_.file("b.out"));
  ASSERT_TRUE(quibo::test::pollUntil([&] { return serving("a") || serving("b"); }, seconds(20)));
  const bool aServes = serving("a");
  Program &loser = aServes ? *b : *a;
  Program &winner = aServes ? *a : *b;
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

TEST(BridgeProgram, ABadCommandLineEndsWithUsageAndStatus2) {
  simtest::TempDir dir;
  Program p(QUIBOBRIDGE_PATH, {"--robots", "1,2"}, {}, dir.file("out"));
  EXPECT_EQ(p.waitExit(seconds(10)), std::optional<int>(bridge::kExitUsage));
  EXPECT_EQ(p.output().rfind("quibobridge: no station name given (--station NAME)\nusage: ", 0), 0u)
      << p.output();
}

}  // namespace
