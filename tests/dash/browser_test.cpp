// quibodash as a person sees it: two stations of 20 simulated robots each on
// the loopback bus, the dashboard, and headless Chromium on its page. The
// checks read what the page shows; whether robots stop is read from the
// simulator (the wheel steps in their states on the bus).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <regex>

#include "../sim/temp-dir.h"
#include "bridge-programs.h"
#include "headless-browser.h"
#include "page-probe.h"
#include "poll-until.h"

using namespace bustest;
using namespace bridgetest;
using std::chrono::seconds;

namespace {

constexpr int kFirstA = 101;  // lab-a: 101..120
constexpr int kFirstB = 201;  // lab-b: 201..220
constexpr int kRobotsEach = 20;
constexpr int kSilentRobot = 107;  // every reply of it is lost

std::string count(const std::string &selector) {
  return "document.querySelectorAll('" + selector + "').length";
}

class DashInBrowser : public ::testing::Test {
 protected:
  // The stations, then the dashboard with these arguments, then the page.
  void start(std::vector<std::string> dashArgs) {
    const std::string chromium = dashtest::findChromium();
    ASSERT_FALSE(chromium.empty()) << "no chromium: set QUIBO_CHROMIUM";
    useLoopbackBus();
    view_ = std::make_unique<BusView>();
    const std::string sceneA = dir_.write("a.txt", gridScene(addressRange(kFirstA, kRobotsEach)));
    const std::string sceneB = dir_.write("b.txt", gridScene(addressRange(kFirstB, kRobotsEach)));
    stationA_ =
        startBridge({"--station", "lab-a", "--robots", "101-120"}, sceneA, dir_.file("a.out"),
                    {{"QUIBO_SIM_ROBOT_LOSS", std::to_string(kSilentRobot) + "=100"}});
    stationB_ =
        startBridge({"--station", "lab-b", "--robots", "201-220"}, sceneB, dir_.file("b.out"));
    dashArgs.insert(dashArgs.end(), {"--listen", "127.0.0.1:0"});
    dash_ = std::make_unique<Program>(QUIBODASH_PATH, dashArgs,
                                      std::vector<std::pair<std::string, std::string>>{},
                                      dir_.file("dash.out"));
    std::smatch found;
    std::string output;
    ASSERT_TRUE(quibo::test::pollUntil(
        [&] {
          output = dash_->output();
          return std::regex_search(output, found, std::regex("http://127\\.0\\.0\\.1:[0-9]+/"));
        },
        seconds(10)))
        << output;
    url_ = found.str();
    ASSERT_TRUE(quibo::test::pollUntil(
        [&] {
          const auto a = view_->station("lab-a");
          const auto b = view_->station("lab-b");
          // Command readers: the two stations' and the dashboard's.
          return a && a->alive && a->serving && b && b->alive && b->serving &&
                 view_->commandReaders() == 3;
        },
        seconds(20)))
        << stationA_->output() << stationB_->output();
    servingSince_ = Clock::now();
    browser_ = std::make_unique<dashtest::HeadlessBrowser>(chromium, dir_.file("profile"),
                                                           dir_.file("browser.out"));
    browser_->addScriptOnLoad(dashtest::kPageProbe);
    browser_->open(url_);
    ASSERT_TRUE(browser_->waitFor(count("#tiles .tile") + " === 40", seconds(20)))
        << "tiles: " << browser_->evaluate(count("#tiles .tile")) << "\n"
        << dash_->output();
  }

  bool pageShows(const std::string &condition, std::chrono::milliseconds bound = seconds(10)) {
    return browser_->waitFor(condition, bound);
  }

  // Every robot that answers, driven forward.
  void driveAll() {
    for (const int first : {kFirstA, kFirstB}) {
      for (const int address : addressRange(first, kRobotsEach)) {
        QuiboBusRobotCommand go{};
        go.address = address;
        go.left_speed = 40;
        go.right_speed = 40;
        go.green = 60;
        view_->command(go);
      }
    }
  }

  std::vector<int> answering() const {
    std::vector<int> robots;
    for (const int first : {kFirstA, kFirstB}) {
      for (const int address : addressRange(first, kRobotsEach)) {
        if (address != kSilentRobot) robots.push_back(address);
      }
    }
    return robots;
  }

  // The robots whose wheel steps moved within 300 ms, as the simulator
  // reports them.
  std::vector<int> movingOnTheBus() const {
    std::map<int, int> before;
    for (const int address : answering()) {
      if (const auto r = view_->robot(address)) before[address] = r->last.left_steps;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<int> moving;
    for (const auto &[address, steps] : before) {
      if (view_->robot(address)->last.left_steps != steps) moving.push_back(address);
    }
    return moving;
  }

  simtest::TempDir dir_;
  std::unique_ptr<BusView> view_;
  std::unique_ptr<Program> stationA_;
  std::unique_ptr<Program> stationB_;
  std::unique_ptr<Program> dash_;
  std::unique_ptr<dashtest::HeadlessBrowser> browser_;
  std::string url_;
  Clock::time_point servingSince_;
};

TEST_F(DashInBrowser, ReadOnlyPageShowsTheFleetItsAlarmsAndAStationGone) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  EXPECT_EQ(browser_->evaluate("[...document.querySelectorAll('#tiles .tile')]"
                               ".map(t => Number(t.dataset.address))"),
            nlohmann::json([&] {
              std::vector<int> all = addressRange(kFirstA, kRobotsEach);
              for (int a : addressRange(kFirstB, kRobotsEach)) all.push_back(a);
              return all;
            }()));
  EXPECT_EQ(browser_->evaluate("[...document.querySelectorAll('#station-table tbody tr')]"
                               ".map(r => [r.cells[0].textContent, r.cells[2].textContent])"),
            nlohmann::json::array(
                {nlohmann::json::array({"lab-a", "20"}), nlohmann::json::array({"lab-b", "20"})}));
  EXPECT_EQ(browser_->evaluate("document.querySelector('tr[data-station=\"lab-a\"]').title"
                               ".split(';')[0]"),
            "robots 101-120");

  // The silent robot's alarm is due 2 s after its station listed it; the
  // bound adds the page's update period and this poll.
  const auto silentShown =
      "document.querySelector('.tile[data-address=\"" + std::to_string(kSilentRobot) +
      "\"]').classList.contains('alarm') && [...document.querySelectorAll("
      "'#alarm-list li')].some(li => li.dataset.address === '" +
      std::to_string(kSilentRobot) + "' && li.textContent.includes('no report'))";
  const auto left = seconds(3) - (Clock::now() - servingSince_);
  EXPECT_TRUE(pageShows(silentShown, std::chrono::duration_cast<std::chrono::milliseconds>(left)))
      << browser_->evaluate("document.getElementById('alarms').textContent");
  EXPECT_TRUE(pageShows(silentShown, seconds(10)));
  EXPECT_EQ(browser_->evaluate(count(".tile.alarm")), 1) << "only the silent robot has an alarm";

  // Read-only: no stop button, not even in a robot's own panel, whose
  // plots are there.
  EXPECT_EQ(browser_->evaluate("document.querySelector('#stop-all')"), nullptr);
  ASSERT_TRUE(browser_->click(".tile[data-address=\"101\"]"));
  EXPECT_TRUE(pageShows("!document.getElementById('robot').hidden && " + count("#charts canvas") +
                        " >= 5"));
  EXPECT_EQ(browser_->evaluate("document.querySelector('#stop-robot')"), nullptr);

  // A stop sent over the page's WebSocket by hand is refused, and the
  // robots drive on.
  driveAll();
  ASSERT_TRUE(quibo::test::pollUntil([&] { return movingOnTheBus().size() == answering().size(); },
                                     seconds(10)));
  const nlohmann::json reason = browser_->evaluate(R"(new Promise(resolve => {
      const ws = new WebSocket('ws://' + location.host + '/ws', 'quibodash');
      ws.onmessage = (e) => {
        const m = JSON.parse(e.data);
        if (m.type === 'hello') ws.send(JSON.stringify({type: 'stop-all'}));
        if (m.type === 'refused') { resolve(m.reason); ws.close(); }
      };
      setTimeout(() => resolve('no answer'), 5000);
    }))");
  EXPECT_NE(reason.get<std::string>().find("--allow-commands"), std::string::npos) << reason;
  EXPECT_EQ(movingOnTheBus().size(), answering().size()) << "a refused stop stopped robots";

  // A station killed: gone within 2 s (its liveliness lease is 1 s), its
  // robots' tiles with it.
  stationB_->signal(SIGKILL);
  const auto killed = Clock::now();
  ASSERT_TRUE(
      pageShows("document.querySelector('tr[data-station=\"lab-b\"]').classList"
                ".contains('gone') && [...document.querySelectorAll('#alarm-list "
                "li.station')].some(li => li.textContent.includes('lab-b') && "
                "li.textContent.includes('gone')) && " +
                    count("#tiles .tile") + " === 20",
                seconds(10)));
  EXPECT_LE(Clock::now() - killed, seconds(2));
  EXPECT_EQ(browser_->evaluate("document.getElementById('summary').textContent"),
            "20 robots on 1 station, 1 gone");

  // A station whose base station another program holds says so in words.
  const dds_entity_t participant = dds_create_participant(DDS_DOMAIN_DEFAULT, nullptr, nullptr);
  ASSERT_GT(participant, 0);
  const dds_entity_t writer = quibobus_create_writer(participant, QUIBO_TOPIC_STATION);
  ASSERT_GT(writer, 0);
  QuiboBusStation held{};
  std::snprintf(held.name, sizeof held.name, "lab-c");
  std::snprintf(held.host, sizeof held.host, "pc-c");
  held.started_ns = dds_time();
  held.serving = true;
  held.link_state = quibolink_msg_Station_Constants_LINK_BUSY;
  ASSERT_EQ(dds_write(writer, &held), DDS_RETCODE_OK);
  EXPECT_TRUE(
      pageShows("document.querySelector('tr[data-station=\"lab-c\"]')?.cells[3]"
                ".textContent === 'busy'"))
      << browser_->evaluate("document.querySelector('tr[data-station=\"lab-c\"]')?.textContent");
  dds_delete(participant);
}

TEST_F(DashInBrowser, StopAllAndStopOneFromThePageStopTheRobots) {
  ASSERT_NO_FATAL_FAILURE(start({"--allow-commands"}));
  driveAll();
  ASSERT_TRUE(quibo::test::pollUntil([&] { return movingOnTheBus().size() == answering().size(); },
                                     seconds(10)));
  EXPECT_TRUE(pageShows(count(".tile.moving") + " === 39"))
      << browser_->evaluate(count(".tile.moving"));

  // One robot's panel: its plots fill, its last command is the drive.
  ASSERT_TRUE(browser_->click(".tile[data-address=\"101\"]"));
  EXPECT_TRUE(pageShows(count("#charts canvas") +
                        " >= 5 && (shown => shown.length >= 5 && shown.every(p => p.data[0]"
                        ".length >= 10))(pageProbe.plots.filter(p => p.root.isConnected))"));
  EXPECT_TRUE(
      pageShows("document.getElementById('robot-command').textContent"
                ".includes('wheels 40 / 40')"));
  ASSERT_TRUE(pageShows("document.querySelector('#stop-robot') !== null"));
  EXPECT_TRUE(pageShows(count("#alarm-list li") + " === 1"));  // the silent robot's
  browser_->screenshot(QUIBODASH_SCREENSHOT);

  ASSERT_TRUE(browser_->click("#stop-all"));
  EXPECT_TRUE(
      pageShows("document.getElementById('notice').textContent === "
                "'stop sent to 40 robots'"));
  EXPECT_TRUE(quibo::test::pollUntil([&] { return movingOnTheBus().empty(); }, seconds(10)))
      << "still driving: " << movingOnTheBus().size();
  EXPECT_TRUE(pageShows(count(".tile.moving") + " === 0"));
  EXPECT_TRUE(
      pageShows("document.getElementById('robot-command').textContent"
                ".includes('wheels 0 / 0')"));

  // One robot driven again, stopped with its own button.
  QuiboBusRobotCommand go{};
  go.address = kFirstB;
  go.left_speed = 40;
  go.right_speed = -40;
  view_->command(go);
  ASSERT_TRUE(quibo::test::pollUntil([&] { return movingOnTheBus() == std::vector<int>{kFirstB}; },
                                     seconds(10)));
  ASSERT_TRUE(browser_->click(".tile[data-address=\"" + std::to_string(kFirstB) + "\"]"));
  ASSERT_TRUE(pageShows("document.getElementById('robot-title').textContent === 'Robot " +
                        std::to_string(kFirstB) + "'"));
  ASSERT_TRUE(browser_->click("#stop-robot"));
  EXPECT_TRUE(
      pageShows("document.getElementById('notice').textContent === "
                "'stop sent to 1 robot'"));
  EXPECT_TRUE(quibo::test::pollUntil([&] { return movingOnTheBus().empty(); }, seconds(10)));
}

}  // namespace
