// The bus across a real network: stations, a controller, the dashboard and
// the test's own view on hosts of their own, with the lab configurations of
// bus/config (multicast, and unicast peers behind the lab's firewall), a
// partition that heals, a split between two stations, many stations of many
// robots, and packet loss with a delay. Light by default; QUIBO_HOSTS_FULL=1
// for the full form (scripts/hosts-bench.sh), whose figures the tests record.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "../sim/temp-dir.h"
#include "bridge-programs.h"
#include "host-network.h"
#include "poll-until.h"
#include "raw-websocket.h"

using namespace bustest;
using namespace bridgetest;
using hosttest::HostNetwork;
using std::chrono::seconds;

namespace {

bool fullForm() {
  const char *full = std::getenv("QUIBO_HOSTS_FULL");
  return full && std::string(full) == "1";
}

enum class Discovery { kPeers, kMulticast };

std::string readFile(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The lab's configuration of bus/config for these hosts: the lab's subnet
// (192.168.10.0/24) is theirs, and its peers are all of them.
std::string labConfiguration(Discovery discovery, int hosts) {
  std::string xml =
      readFile(std::string(QUIBO_BUS_CONFIG_DIR) +
               (discovery == Discovery::kPeers ? "/lab-peers.xml" : "/lab-multicast.xml"));
  if (discovery == Discovery::kPeers) {
    const size_t from = xml.find("<Peers>");
    const size_t to = xml.find("</Peers>");
    std::string peers = "<Peers>\n";
    for (int k = 0; k < hosts; ++k)
      peers += "        <Peer address=\"" + HostNetwork::address(k) + "\"/>\n";
    xml.replace(from, to - from, peers + "      ");
  }
  return xml;
}

int firstAddress(int station) { return (station + 1) * 1000 + 1; }

class LabBus : public ::testing::Test {
 protected:
  // The network: hosts in all, the far ones from delayedFrom on behind a
  // wire of delayMs.
  void makeHosts(int hosts, Discovery discovery, int delayedFrom = 0, int delayMs = 0) {
    const std::string why = hosttest::whyNoHosts(delayMs > 0);
    if (!why.empty()) GTEST_SKIP() << why;
    net_ = std::make_unique<HostNetwork>(hosts, delayedFrom, delayMs);
    uri_ = "file://" + dir_.write("cyclonedds.xml", labConfiguration(discovery, hosts));
  }

  // The lab's firewall on every host, and beyond it, to show that the bus
  // needs no other port, every other UDP port closed.
  void closeFirewalls() {
    const std::string rules =
        replaceAll(readFile(std::string(QUIBO_BUS_CONFIG_DIR) + "/lab-firewall.nft"),
                   "192.168.10.0/24", "198.18.0.0/24") +
        "table inet quibo_test_closed {\n chain input {\n  type filter hook input priority 0;\n"
        "  iifname \"eth0\" udp dport != 9150-9399 drop\n }\n}\n";
    const std::string file = dir_.write("firewall.nft", rules);
    for (int k = 0; k < net_->hosts(); ++k)
      ASSERT_EQ(net_->run(k, std::string(QUIBO_NFT_PATH) + " -f " + file), 0) << "host " << k;
  }

  std::vector<std::pair<std::string, std::string>> busEnv(
      std::vector<std::pair<std::string, std::string>> more = {}) const {
    more.emplace_back("CYCLONEDDS_URI", uri_);
    return more;
  }

  // A bridge on the host for robots first..first+count-1 of a scene of its own.
  std::unique_ptr<Program> startStation(int host, const std::string &name, int first, int count,
                                        std::vector<std::pair<std::string, std::string>> env = {},
                                        const std::vector<int> &extra = {}) {
    std::vector<int> robots = addressRange(first, count);
    robots.insert(robots.end(), extra.begin(), extra.end());
    const std::string scene = dir_.write(name + ".scene", gridScene(robots));
    env.emplace_back("LD_LIBRARY_PATH", QUIBO_SIM_LIB_DIR);
    env.emplace_back("QUIBO_SIM_SCENE", scene);
    std::vector<std::string> args{"--station", name, "--robots",
                                  std::to_string(first) + "-" + std::to_string(first + count - 1)};
    for (int e : extra) args.back() += "," + std::to_string(e);
    return net_->start(host, QUIBOBRIDGE_PATH, args, busEnv(env), dir_.file(name + ".out"));
  }

  // The test's own view of the bus, from the host.
  void viewFrom(int host) {
    setenv("CYCLONEDDS_URI", uri_.c_str(), 1);
    net_->enter(host);
    view_ = std::make_unique<BusView>();
    net_->leave();
  }

  bool serving(const std::string &name) const {
    const auto s = view_->station(name);
    return s && s->alive && s->serving;
  }

  int robotsOf(int station) const {
    int n = 0;
    for (const auto &[address, r] : view_->robots()) n += address / 1000 == station + 1;
    return n;
  }

  void TearDown() override {
    view_.reset();  // before the network goes
    programs_.clear();
    net_.reset();
  }

  simtest::TempDir dir_;
  std::unique_ptr<HostNetwork> net_;
  std::string uri_;
  std::unique_ptr<BusView> view_;
  std::vector<std::unique_ptr<Program>> programs_;
};

// The dashboard's first picture on its page, over a WebSocket from its host.
std::set<int> dashboardTiles(HostNetwork &net, int host, int port, int expected) {
  net.enter(host);
  std::set<int> tiles;
  {
    dashtest::RawWebSocket socket(port);
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    if (socket.handshake(origin, "127.0.0.1:" + std::to_string(port)) == 101) {
      const auto end = Clock::now() + seconds(20);
      while (Clock::now() < end && static_cast<int>(tiles.size()) < expected) {
        const std::string text = socket.receiveText(seconds(2));
        if (text.empty()) continue;
        const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
        if (!message.is_object() || message.value("type", "") != "update") continue;
        for (const auto &[address, tile] : message["robots"].items())
          tiles.insert(std::stoi(address));
      }
    }
  }
  net.leave();
  return tiles;
}

struct DiscoveryCase {
  const char *what;
  Discovery discovery;
  bool firewall;
};

// Two stations, the swarm controller and the dashboard, each on a host of
// its own, and the test's view on a fifth: all meet, by multicast and by the
// unicast peers behind the lab's firewall.
TEST_F(LabBus, StationsControllerAndDashboardMeetAcrossHostsByBothDiscoveries) {
  for (const DiscoveryCase &c : {DiscoveryCase{"multicast", Discovery::kMulticast, false},
                                 DiscoveryCase{"unicast peers", Discovery::kPeers, true}}) {
    SCOPED_TRACE(c.what);
    makeHosts(5, c.discovery);
    if (IsSkipped()) return;
    if (c.firewall) closeFirewalls();
    constexpr int kRobots = 10;
    programs_.push_back(startStation(0, "lab-1", firstAddress(0), kRobots));
    programs_.push_back(startStation(1, "lab-2", firstAddress(1), kRobots));
    programs_.push_back(net_->start(2, SWARM_CONTROLLER_PATH, {"--report-every", "1"}, busEnv(),
                                    dir_.file("controller.out")));
    programs_.push_back(net_->start(3, QUIBODASH_PATH, {"--listen", "127.0.0.1:0"}, busEnv(),
                                    dir_.file("dash.out")));
    Program &controller = *programs_[2];
    Program &dash = *programs_[3];
    viewFrom(4);
    ASSERT_TRUE(quibo::test::pollUntil(
        [&] {
          return serving("lab-1") && serving("lab-2") && robotsOf(0) + robotsOf(1) == 2 * kRobots;
        },
        seconds(30)))
        << programs_[0]->output() << programs_[1]->output();
    EXPECT_TRUE(quibo::test::pollUntil(
        [&] {
          const std::string out = controller.output();
          return out.find("lab-1: 10 robots, ") != std::string::npos &&
                 out.find("lab-2: 10 robots, ") != std::string::npos;
        },
        seconds(20)))
        << controller.output();
    std::smatch port;
    std::string out;
    ASSERT_TRUE(quibo::test::pollUntil(
        [&] {
          out = dash.output();
          return std::regex_search(out, port, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"));
        },
        seconds(10)))
        << out;
    EXPECT_EQ(dashboardTiles(*net_, 3, std::stoi(port[1]), 2 * kRobots).size(), 2u * kRobots)
        << dash.output();
    TearDown();
  }
}

// Whether the robot's wheels turn: its steps move between two states 300 ms apart.
bool turning(const BusView &view, int address) {
  const auto before = view.robot(address);
  std::this_thread::sleep_for(milliseconds(300));
  const auto after = view.robot(address);
  return before && after && after->last.left_steps != before->last.left_steps;
}

// The controller's host is cut off from lab-1's for 5 s: lab-1 stops its
// robots within its command deadline (the controller's lease lapses), lab-2
// drives on; healed, the controller drives lab-1's robots again, and both
// stations served throughout.
TEST_F(LabBus, APartitionBetweenAStationAndTheControllerStopsItsRobotsAndHeals) {
  makeHosts(4, Discovery::kPeers);
  if (IsSkipped()) return;
  constexpr int kRobots = 10;
  programs_.push_back(startStation(0, "lab-1", firstAddress(0), kRobots));
  programs_.push_back(startStation(1, "lab-2", firstAddress(1), kRobots));
  viewFrom(3);
  ASSERT_TRUE(
      quibo::test::pollUntil([&] { return serving("lab-1") && serving("lab-2"); }, seconds(30)));
  programs_.push_back(net_->start(2, SWARM_CONTROLLER_PATH, {"--speed", "30"}, busEnv(),
                                  dir_.file("controller.out")));
  const int one = firstAddress(0);
  const int two = firstAddress(1);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return turning(*view_, one) && turning(*view_, two); },
                                     seconds(30)))
      << programs_[2]->output();

  net_->partition(0, 2);
  const auto cutAt = Clock::now();
  ASSERT_TRUE(quibo::test::pollUntil([&] { return !turning(*view_, one); }, seconds(5)))
      << "lab-1's robot drove on without its controller";
  const auto stoppedAfter = Clock::now() - cutAt;
  // The command deadline (1 s) and the lease (1 s), and the 300 ms of a look.
  EXPECT_LT(stoppedAfter, milliseconds(2500));
  EXPECT_TRUE(turning(*view_, two)) << "lab-2's robots stopped too";
  std::this_thread::sleep_for(seconds(5) - (Clock::now() - cutAt));
  EXPECT_FALSE(turning(*view_, one));
  net_->heal(0, 2);
  EXPECT_TRUE(quibo::test::pollUntil([&] { return turning(*view_, one); }, seconds(15)))
      << "lab-1's robots did not drive again after the partition healed";
  EXPECT_TRUE(serving("lab-1") && serving("lab-2"));
  EXPECT_TRUE(programs_[0]->running() && programs_[1]->running());
  RecordProperty("stopped_after_ms",
                 static_cast<int>(std::chrono::duration_cast<milliseconds>(stoppedAfter).count()));
}

// Station a serves robots 7 and 8 on host 0; host 0 is cut off from the
// others, and station b starts on host 1, whose clock is an hour behind, for
// robots 8 and 10, and answers the requests for robot 8 that the view on
// host 2 sends meanwhile. Healed: a keeps robot 8 (it started first, whatever
// b's clock says), b stops it and leaves it, every request is answered once,
// and a request for robot 7 that waited past its time-out is answered timed
// out without driving the robot.
TEST_F(LabBus, ASplitBetweenHostsHealsWithOneKeeperAndOneAnswerPerRequest) {
  makeHosts(3, Discovery::kPeers);
  if (IsSkipped()) return;
  programs_.push_back(startStation(0, "a", 7, 2));
  viewFrom(2);
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] { return serving("a") && view_->requestReaders() == 1 && view_->robot(7); }, seconds(30)))
      << programs_[0]->output();
  net_->partition(0, 1);
  net_->partition(0, 2);
  const auto cutAt = Clock::now();
  ASSERT_TRUE(quibo::test::pollUntil([&] { return !view_->station("a")->alive; }, seconds(10)));
  programs_.push_back(startStation(1, "b", 8, 1, wallClockShiftedBy(-3600), {10}));
  ASSERT_TRUE(quibo::test::pollUntil(
      // a's reader too: matched still, until a's participant lease ends.
      [&] { return serving("b") && view_->requestReaders() == 2; }, seconds(30)))
      << programs_[1]->output();
  const int requests = fullForm() ? 400 : 40;
  QuiboBusDeliveryRequest request{};
  request.address = 8;
  request.timeout_ms = 5000;
  for (int i = 0; i < requests; ++i) {
    request.request_id = 8000 + static_cast<uint64_t>(i);
    ASSERT_EQ(view_->request(request), DDS_RETCODE_OK);
    std::this_thread::sleep_for(milliseconds(5));
  }
  request.request_id = 7000;
  request.address = 7;
  request.timeout_ms = 500;
  request.left_speed = request.right_speed = 60;
  ASSERT_EQ(view_->request(request), DDS_RETCODE_OK);
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] { return static_cast<int>(view_->results().size()) >= requests; }, seconds(20)));
  std::this_thread::sleep_for(milliseconds(800));
  const int stepsBefore = view_->robot(7)->last.left_steps;
  net_->heal(0, 1);
  net_->heal(0, 2);
  const auto healedAt = Clock::now();
  // Shorter than a participant's lease (10 s): what the requester wrote
  // meanwhile still reaches a.
  RecordProperty(
      "split_ms",
      static_cast<int>(std::chrono::duration_cast<milliseconds>(Clock::now() - cutAt).count()));

  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        const auto sa = view_->station("a");
        const auto sb = view_->station("b");
        return sa && sb && sa->alive &&
               sb->conflicts == std::vector<ConflictRecord>{{8, "a", true}} &&
               sa->conflicts == std::vector<ConflictRecord>{{8, "b", false}};
      },
      seconds(40)))
      << programs_[0]->output() << programs_[1]->output();
  RecordProperty(
      "healed_to_contest_ms",
      static_cast<int>(std::chrono::duration_cast<milliseconds>(Clock::now() - healedAt).count()));
  EXPECT_NE(programs_[1]->output().find("robot 8 is also served by station a on host "),
            std::string::npos)
      << programs_[1]->output();
  std::this_thread::sleep_for(seconds(3));  // room for a second answer, if one came
  std::map<uint64_t, std::vector<std::string>> answeredBy;
  std::map<uint64_t, uint8_t> status;
  for (const QuiboBusDeliveryResult &r : view_->results()) {
    answeredBy[r.request_id].push_back(r.station);
    status[r.request_id] = r.status;
  }
  int twice = 0;
  for (int i = 0; i < requests; ++i)
    twice += answeredBy[8000 + static_cast<uint64_t>(i)].size() != 1;
  EXPECT_EQ(twice, 0) << "requests not answered exactly once";
  EXPECT_EQ(answeredBy[7000], std::vector<std::string>{"a"}) << programs_[0]->output();
  EXPECT_EQ(status[7000], quibolink_msg_DeliveryResult_Constants_TIMED_OUT);
  EXPECT_EQ(view_->robot(7)->last.left_steps, stepsBefore) << "a stale request drove robot 7";
  const auto robot10 = view_->robot(10);
  ASSERT_TRUE(robot10.has_value());
  EXPECT_LT(std::abs(robot10->lastAgeMs), 1000)
      << "b's states are " << robot10->lastAgeMs << " ms old to a reader";
}

// Many stations, each on its host, and the view on one more: every report
// of every robot reaches the view as a state.
TEST_F(LabBus, ManyStationsOfManyRobotsLoseNoState) {
  const int stations = fullForm() ? 16 : 4;
  const int robots = fullForm() ? 100 : 25;
  makeHosts(stations + 1, Discovery::kPeers);
  if (IsSkipped()) return;
  for (int k = 0; k < stations; ++k)
    programs_.push_back(startStation(k, "lab-" + std::to_string(k + 1), firstAddress(k), robots));
  viewFrom(stations);
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        for (int k = 0; k < stations; ++k) {
          if (!serving("lab-" + std::to_string(k + 1)) || robotsOf(k) < robots) return false;
        }
        return true;
      },
      seconds(60)));
  view_->resetCounts();
  std::this_thread::sleep_for(seconds(5));
  uint64_t samples = 0;
  uint64_t reports = 0;
  const std::map<int, RobotRecord> window = view_->robots();
  for (const auto &[address, r] : window) {
    samples += r.samples;
    reports += r.last.reports - r.first.reports + 1;
  }
  EXPECT_EQ(window.size(), static_cast<size_t>(stations * robots));
  EXPECT_GE(samples * 1000, reports * 995) << samples << " states of " << reports << " reports";
  EXPECT_LE(samples, reports);
  RecordProperty("states_per_1000_reports",
                 static_cast<int>(samples * 1000 / std::max<uint64_t>(reports, 1)));
  RecordProperty("robots", static_cast<int>(window.size()));
}

// Two stations on one side of a wire that delays each frame by 20 ms each
// way, the requester on the other, which loses one frame in ten each way: a
// burst of requests, two per robot, is answered, every request once.
TEST_F(LabBus, LossAndDelayLeaveEveryRequestAnsweredOnce) {
  const int stations = 2;
  const int robots = fullForm() ? 100 : 20;
  makeHosts(stations + 1, Discovery::kPeers, stations, 20);
  if (IsSkipped()) return;
  for (int k = 0; k < stations; ++k)
    programs_.push_back(startStation(k, "lab-" + std::to_string(k + 1), firstAddress(k), robots));
  viewFrom(stations);
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        return serving("lab-1") && serving("lab-2") && view_->requestReaders() == stations &&
               robotsOf(0) == robots && robotsOf(1) == robots;
      },
      seconds(60)));
  net_->loss(stations, 10);
  std::vector<int> all;
  for (int k = 0; k < stations; ++k) {
    const std::vector<int> some = addressRange(firstAddress(k), robots);
    all.insert(all.end(), some.begin(), some.end());
  }
  QuiboBusDeliveryRequest request{};
  request.timeout_ms = 10000;
  uint64_t id = 1;
  for (int round = 0; round < 2; ++round) {
    for (int address : all) {
      request.request_id = id++;
      request.address = address;
      request.green = static_cast<uint8_t>(round * 50);
      ASSERT_EQ(view_->request(request), DDS_RETCODE_OK);
    }
  }
  const uint64_t burst = id - 1;
  const auto answered = [&] {
    std::map<uint64_t, int> count;
    for (const QuiboBusDeliveryResult &r : view_->results()) ++count[r.request_id];
    return count;
  };
  ASSERT_TRUE(quibo::test::pollUntil([&] { return answered().size() == burst; }, seconds(60)))
      << answered().size() << " of " << burst << " requests answered";
  std::this_thread::sleep_for(seconds(2));
  int notOnce = 0;
  for (const auto &[request_id, n] : answered()) notOnce += n != 1;
  EXPECT_EQ(notOnce, 0);
  RecordProperty("burst", static_cast<int>(burst));
}

}  // namespace
