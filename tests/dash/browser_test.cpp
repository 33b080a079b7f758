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
#include "raw-websocket.h"

using namespace bustest;
using namespace bridgetest;
using std::chrono::seconds;

namespace {

constexpr int kFirstA = 101;  // lab-a: 101..120
constexpr int kFirstB = 201;  // lab-b: 201..220
constexpr int kRobotsEach = 20;
constexpr int kSilentRobot = 107;  // every reply of it is lost
constexpr int kLossyRobot = 108;   // nine replies of ten are lost
const std::string kLosses = "107=100;108=90";

// Gives JavaScript text, not a number: callers append a comparison such as " === 40" or evaluate
// it as it is. The selector lands between single quotes, so quotes inside it must be double ones.
std::string count(const std::string &selector) {
  return "document.querySelectorAll('" + selector + "').length";
}

std::string text(const std::string &id) {
  return "document.getElementById('" + id + "').textContent";
}

std::string tile(int address) { return ".tile[data-address=\"" + std::to_string(address) + "\"]"; }

std::string alarmLine(int address) {
  return "#alarm-list li[data-address=\"" + std::to_string(address) + "\"]";
}

using Settings = std::vector<std::pair<std::string, std::string>>;

class DashInBrowser : public ::testing::Test {
 protected:
  // The stations (lab-b's simulator with these settings besides), then the
  // dashboard with these arguments, then the page.
  void start(std::vector<std::string> dashArgs, const Settings &settingsB = {}) {
    const std::string chromium = dashtest::findChromium();
    ASSERT_FALSE(chromium.empty()) << "no chromium: set QUIBO_CHROMIUM";
    useLoopbackBus();
    view_ = std::make_unique<BusView>();
    const std::string sceneA = dir_.write("a.txt", gridScene(addressRange(kFirstA, kRobotsEach)));
    const std::string sceneB = dir_.write("b.txt", gridScene(addressRange(kFirstB, kRobotsEach)));
    stationA_ = startBridge({"--station", "lab-a", "--robots", "101-120"}, sceneA,
                            dir_.file("a.out"), {{"QUIBO_SIM_ROBOT_LOSS", kLosses}});
    stationB_ = startBridge({"--station", "lab-b", "--robots", "201-220"}, sceneB,
                            dir_.file("b.out"), settingsB);
    dashArgs.insert(dashArgs.end(), {"--listen", "127.0.0.1:0"});
    dash_ = std::make_unique<Program>(QUIBODASH_PATH, dashArgs, Settings{}, dir_.file("dash.out"));
    std::smatch found;
    std::string output;
    ASSERT_TRUE(quibo::test::pollUntil(
        [&] {
          output = dash_->output();
          return std::regex_search(output, found, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"));
        },
        seconds(10)))
        << output;
    url_ = found.str();
    port_ = std::stoi(found[1].str());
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

  // The condition is a JavaScript expression, polled until it is true or the bound runs out. A
  // script error in it is thrown by evaluate(), not counted as false.
  bool pageShows(const std::string &condition, std::chrono::milliseconds bound = seconds(10)) {
    return browser_->waitFor(condition, bound);
  }

  // Whether the condition held at every look, every 100 ms for the time given.
  bool pageKeeps(const std::string &condition, std::chrono::milliseconds during) {
    return browser_->evaluate("new Promise(resolve => { const end = Date.now() + " +
                              std::to_string(during.count()) + "; const look = () => { if (!(" +
                              condition +
                              ")) return resolve(false); if (Date.now() > end) return "
                              "resolve(true); setTimeout(look, 100); }; look(); })") == true;
  }

  // Every robot that answers, driven forward.
  void driveAll() {
    for (const int address : answering()) {
      QuiboBusRobotCommand go{};
      go.address = address;
      go.left_speed = 40;
      go.right_speed = 40;
      go.green = 60;
      view_->command(go);
    }
  }

  // The robots that report every time: the silent and the lossy one left out.
  std::vector<int> answering() const {
    std::vector<int> robots;
    for (const int first : {kFirstA, kFirstB}) {
      for (const int address : addressRange(first, kRobotsEach)) {
        if (address != kSilentRobot && address != kLossyRobot) robots.push_back(address);
      }
    }
    return robots;
  }

  std::map<int, std::pair<int, int>> steps() const {
    std::map<int, std::pair<int, int>> all;
    for (const int address : answering()) {
      if (const auto r = view_->robot(address)) {
        all[address] = {r->last.left_steps, r->last.right_steps};
      }
    }
    return all;
  }

  // The robots whose wheel steps moved within 300 ms, as the simulator
  // reports them.
  std::vector<int> movingOnTheBus() const {
    const auto before = steps();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto after = steps();
    std::vector<int> moving;
    for (const auto &[address, was] : before) {
      if (after.at(address) != was) moving.push_back(address);
    }
    return moving;
  }

  simtest::TempDir dir_;
  std::unique_ptr<BusView> view_;
  std::unique_ptr<Program> stationA_;
  std::unique_ptr<Program> stationB_;
  std::unique_ptr<Program> dash_;
  void TearDown() override {
    if (browser_) {
      EXPECT_EQ(browser_->evaluate("window.pageProbe ? pageProbe.errors : []"),
                nlohmann::json::array())
          << "the page's scripts threw";
    }
  }

  std::unique_ptr<dashtest::HeadlessBrowser> browser_;
  std::string url_;
  int port_ = 0;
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
  const auto silentShown = "document.querySelector('" + tile(kSilentRobot) +
                           "').classList.contains('alarm') && [...document.querySelectorAll("
                           "'#alarm-list li')].some(li => li.dataset.address === '" +
                           std::to_string(kSilentRobot) +
                           "' && li.textContent.includes('no report'))";
  const auto left = seconds(3) - (Clock::now() - servingSince_);
  EXPECT_TRUE(pageShows(silentShown, std::chrono::duration_cast<std::chrono::milliseconds>(left)))
      << browser_->evaluate(text("alarms"));
  EXPECT_TRUE(pageShows(silentShown, seconds(10)));

  // The robot losing nine replies of ten: its own slots tell, though its
  // station's link is good; the alarm stays, its line in place, and no
  // battery alarm of a battery not reported yet ever showed.
  const std::string lossy = alarmLine(kLossyRobot);
  ASSERT_TRUE(
      pageShows("document.querySelector('" + lossy + "')?.textContent.includes('link quality')"))
      << browser_->evaluate(text("alarms"));
  EXPECT_LT(browser_
                ->evaluate("Number(/link quality (\\d+) %/.exec(document.querySelector('" +
                           tile(kLossyRobot) + "').title)[1])")
                .get<int>(),
            30);
  EXPECT_TRUE(browser_->evaluate("document.querySelector('" + tile(kLossyRobot) +
                                 "').classList.contains('q-bad')") == true);
  browser_->evaluate("document.querySelector('" + lossy + "').dataset.seen = 'yes'");
  EXPECT_TRUE(pageKeeps("document.querySelector('" + lossy + "')?.dataset.seen === 'yes' && " +
                            count("#alarm-list li") + " === 2",
                        seconds(3)))
      << browser_->evaluate(text("alarms"));
  EXPECT_EQ(browser_->evaluate(count(".tile.alarm")), 2)
      << "only the silent and the lossy robot have an alarm";
  const nlohmann::json texts = browser_->evaluate("pageProbe.alarmTexts");
  for (const auto &t : texts) {
    EXPECT_EQ(t.get<std::string>().find("battery"), std::string::npos) << t;
  }
  EXPECT_EQ(browser_->evaluate("pageProbe.alarmLinesRemoved"), nlohmann::json::array());

  // A press held as a person holds it takes effect, however often the page
  // is updated meanwhile: alarm lines, station rows, tiles.
  for (int i = 0; i < 6; ++i) {
    const int robot = i % 2 ? kSilentRobot : kLossyRobot;
    ASSERT_TRUE(browser_->click(alarmLine(robot), 150));
    EXPECT_TRUE(pageShows(text("robot-title") + " === 'Robot " + std::to_string(robot) + "'",
                          std::chrono::milliseconds(1000)))
        << "press " << i;
  }
  for (const char *station : {"lab-b", "lab-a"}) {
    ASSERT_TRUE(browser_->click("tr[data-station=\"" + std::string(station) + "\"]", 150));
    EXPECT_TRUE(pageShows("document.getElementById('filter-station').value === '" +
                              std::string(station) + "' && " + count("#tiles .tile:not([hidden])") +
                              " === 20",
                          std::chrono::milliseconds(1000)));
  }
  browser_->evaluate(
      "document.getElementById('filter-station').value = '';"
      "document.getElementById('filter-station').dispatchEvent(new Event('change'))");

  // By keyboard: Tab reaches one tile, the arrows move, Enter opens.
  browser_->evaluate("document.querySelector('#tiles .tile[tabindex=\"0\"]').focus()");
  EXPECT_EQ(browser_->evaluate("document.activeElement.dataset.address"), "101");
  browser_->press("ArrowRight");
  browser_->press("ArrowRight");
  EXPECT_EQ(browser_->evaluate("document.activeElement.dataset.address"), "103");
  browser_->press("Enter");
  EXPECT_TRUE(pageShows(text("robot-title") + " === 'Robot 103'", std::chrono::milliseconds(1000)));
  browser_->press("Escape");
  EXPECT_TRUE(pageShows("document.getElementById('robot').hidden"));

  // Tile numbers fit their tiles at 1920 x 1080, the widest ones too, dense
  // (as from 200 robots on) or not.
  browser_->resize(1920, 1080);
  for (const bool dense : {false, true}) {
    EXPECT_EQ(browser_->evaluate(
                  std::string("(() => { const box = document.getElementById('tiles');") +
                  (dense ? "box.classList.add('dense');" : "") +
                  "const values = [...document.querySelectorAll('#tiles .tile .values')];"
                  "values.forEach(v => { v.textContent = '100 100'; });"
                  "const cut = values.filter(v => v.scrollWidth > v.clientWidth || "
                  "v.getBoundingClientRect().right > v.parentElement.getBoundingClientRect()"
                  ".right).length; box.classList.remove('dense'); return cut; })()"),
              0)
        << (dense ? "dense" : "normal");
  }
  browser_->resize(1400, 1000);

  // Read-only: no stop button, not even in a robot's own panel, whose
  // plots are there.
  EXPECT_EQ(browser_->evaluate("document.querySelector('#stop-all')"), nullptr);
  ASSERT_TRUE(browser_->click(tile(101)));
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
  // robots' tiles with it, one alarm line for it.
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
  EXPECT_EQ(browser_->evaluate(text("summary")), "20 robots on 1 station, 1 gone");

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

TEST_F(DashInBrowser, AStopFromThePageHoldsAgainstAControllerUntilReleased) {
  ASSERT_NO_FATAL_FAILURE(start({"--allow-commands"}));
  const auto controller = startController({}, dir_.file("controller.out"));
  ASSERT_TRUE(quibo::test::pollUntil([&] { return movingOnTheBus().size() == answering().size(); },
                                     seconds(15)))
      << controller->output();
  EXPECT_TRUE(pageShows(count(".tile.moving") + " >= 38"))
      << browser_->evaluate(count(".tile.moving"));

  // One robot's panel: its plots fill, each with its unit on the axis and
  // a fixed scale where the quantity has one; values under the cursor; a
  // second robot on the compare chart; its last command the controller's.
  ASSERT_TRUE(browser_->click(tile(101)));
  const std::string shownPlots = "pageProbe.plots.filter(p => p.root.isConnected)";
  EXPECT_TRUE(pageShows(count("#charts canvas") +
                        " >= 5 && (shown => shown.length >= 5 && "
                        "shown.every(p => p.data[0].length >= 10))(" +
                        shownPlots + ")"));
  EXPECT_EQ(
      browser_->evaluate(shownPlots +
                         ".map(p => [p.root.querySelector('.u-title')"
                         ".textContent, p.axes[1].label, p.scales.y.min, p.scales.y.max])"
                         ".filter(p => p[0].startsWith('battery') || p[0].startsWith('link'))"),
      nlohmann::json::parse(R"j([["battery (%)","%",0,100],["link quality (%)","%",0,100]])j"));
  ASSERT_TRUE(browser_->hover("#charts [data-chart=\"proximity\"] .u-over"));
  EXPECT_TRUE(
      pageShows("[...document.querySelectorAll('#charts [data-chart=\"proximity\"] "
                ".u-legend .u-value')].slice(1).some(v => / raw$/.test(v.textContent))"))
      << browser_->evaluate(
             "document.querySelector('#charts [data-chart=\"proximity\"] "
             ".u-legend').textContent");
  ASSERT_TRUE(browser_->click(tile(102), 0, true));
  EXPECT_TRUE(
      pageShows("(p => p && p.series.length === 3 && p.data[1].some(v => v != null) && "
                "p.data[2].some(v => v != null))(" +
                shownPlots + ".find(p => p.root.parentElement.dataset.chart === 'compare'))"))
      << browser_->evaluate(text("compare"));
  EXPECT_TRUE(pageShows(text("robot-command") + ".includes('(command, ')"));
  ASSERT_TRUE(pageShows("document.querySelector('#stop-robot') !== null"));
  EXPECT_TRUE(pageShows(count("#alarm-list > li") + " === 2"));  // the silent and the lossy
  browser_->screenshot(QUIBODASH_SCREENSHOT);

  // Stop all: every robot held at wheels 0 while the controller commands on.
  ASSERT_TRUE(browser_->click("#stop-all"));
  EXPECT_TRUE(pageShows(text("notice") + " === 'stop sent to 40 robots'"));
  ASSERT_TRUE(pageShows(count(".tile.held") +
                        " === 40 && [...document.querySelectorAll("
                        "'#station-table tbody tr')].every(r => r.cells[8].textContent === '20')"))
      << browser_->evaluate(count(".tile.held"));
  EXPECT_TRUE(pageShows("!document.getElementById('robot-hold').hidden"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // reports on their way
  const auto heldSteps = steps();
  ASSERT_EQ(heldSteps.size(), answering().size());
  bool still = true;
  for (int i = 0; i < 30 && still; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    still = steps() == heldSteps;
  }
  EXPECT_TRUE(still) << "a held robot's wheels turned within 3 s";
  EXPECT_TRUE(controller->running()) << "the controller went on commanding";
  EXPECT_TRUE(pageShows(count(".tile.moving") + " === 0"));
  EXPECT_TRUE(std::regex_search(dash_->output(),
                                std::regex("quibodash: stop of robots 101-120, 201-220 \\(40\\) "
                                           "from 127\\.0\\.0\\.1:[0-9]+")))
      << dash_->output();

  // Release all: the controller drives them again.
  ASSERT_TRUE(browser_->click("#release-all"));
  EXPECT_TRUE(pageShows(text("notice") + " === 'release sent to 40 robots'"));
  EXPECT_TRUE(quibo::test::pollUntil([&] { return movingOnTheBus().size() == answering().size(); },
                                     seconds(10)))
      << "driving again: " << movingOnTheBus().size();
  EXPECT_TRUE(pageShows(count(".tile.held") + " === 0"));
  EXPECT_TRUE(std::regex_search(dash_->output(),
                                std::regex("quibodash: release of robots 101-120, 201-220 \\(40\\) "
                                           "from 127\\.0\\.0\\.1:[0-9]+")));

  // One robot stopped with its own button, and released with its own.
  ASSERT_TRUE(browser_->click(tile(kFirstB)));
  ASSERT_TRUE(pageShows(text("robot-title") + " === 'Robot " + std::to_string(kFirstB) + "'"));
  ASSERT_TRUE(browser_->click("#stop-robot"));
  EXPECT_TRUE(pageShows(text("notice") + " === 'stop sent to 1 robot'"));
  EXPECT_TRUE(
      pageShows("document.querySelector('" + tile(kFirstB) + "').classList.contains('held')"));
  ASSERT_TRUE(quibo::test::pollUntil(
      [&] {
        const std::vector<int> moving = movingOnTheBus();
        return moving.size() == answering().size() - 1 &&
               std::find(moving.begin(), moving.end(), kFirstB) == moving.end();
      },
      seconds(10)));
  ASSERT_TRUE(browser_->click("#release-robot"));
  EXPECT_TRUE(pageShows(text("notice") + " === 'release sent to 1 robot'"));
  EXPECT_TRUE(quibo::test::pollUntil([&] { return movingOnTheBus().size() == answering().size(); },
                                     seconds(10)));
  EXPECT_TRUE(std::regex_search(
      dash_->output(), std::regex("quibodash: release of robot 201 from 127\\.0\\.0\\.1:")));
}

TEST_F(DashInBrowser, AnUnpluggedStationIsOneAlarmTheMapShowsEveryRobotAndAStalePageSaysSo) {
  // lab-b's base station goes away 9 s after its link starts, for 8 s.
  ASSERT_NO_FATAL_FAILURE(start({}, {{"QUIBO_SIM_UNPLUG", "9000,8000"}}));

  // Sixteen sockets that take every place and read nothing: the page,
  // opened again as the seventeenth viewer, is served once they are closed.
  browser_->open("about:blank");
  std::vector<std::unique_ptr<dashtest::RawWebSocket>> idle;
  const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
  for (int i = 0; i < 16; ++i) {
    idle.push_back(std::make_unique<dashtest::RawWebSocket>(port_));
    // The page's own socket may not have reached its end at the server yet.
    ASSERT_TRUE(quibo::test::pollUntil(
        [&] {
          idle.back() = std::make_unique<dashtest::RawWebSocket>(port_);
          return idle.back()->handshake(origin, "127.0.0.1:" + std::to_string(port_)) == 101;
        },
        seconds(5)))
        << i;
  }
  browser_->open(url_);
  EXPECT_TRUE(pageShows(text("connection") + " === 'live' && " + count("#tiles .tile") + " === 40",
                        seconds(15)))
      << browser_->evaluate(text("connection"));
  // Each is closed a few seconds after it came: the last ones by now, or soon.
  EXPECT_TRUE(quibo::test::pollUntil(
      [&] {
        return std::all_of(idle.begin(), idle.end(),
                           [](const auto &socket) { return socket->closedUnread(); });
      },
      seconds(5)));

  // Unplugged: one alarm for the station, its robots under it, no line of
  // their own; the alarm count counts it once.
  ASSERT_TRUE(
      pageShows("document.querySelector('#alarm-list > li.station[data-station=\"lab-b\"]')"
                "?.textContent.includes('link lost since')",
                seconds(20)))
      << browser_->evaluate(text("alarms"));
  EXPECT_TRUE(
      pageShows("document.querySelector('#alarm-list > li.station[data-station=\"lab-b\"] "
                "summary')?.textContent === '20 robots with alarms: 201-220'"))
      << browser_->evaluate(text("alarms"));
  EXPECT_EQ(browser_->evaluate("[...document.querySelectorAll('#alarm-list > li[data-address]')]"
                               ".map(li => Number(li.dataset.address))"),
            nlohmann::json({kSilentRobot, kLossyRobot}));
  EXPECT_EQ(browser_->evaluate(text("alarm-count")), "3");
  EXPECT_TRUE(
      pageShows("document.querySelector('tr[data-station=\"lab-b\"]').cells[3]"
                ".textContent === 'lost'"));
  // Back: the station's alarm goes, and its robots' with it.
  EXPECT_TRUE(pageShows("!document.querySelector('#alarm-list li.station') && " +
                            count("#alarm-list > li") + " === 2",
                        seconds(20)))
      << browser_->evaluate(text("alarms"));

  // The map: every robot at its place, coloured as its tile; driven, its
  // path; a click opens its panel.
  driveAll();
  ASSERT_TRUE(browser_->click("#view-map"));
  ASSERT_TRUE(
      pageShows(count("#map .robot") + " === 40 && " + count("#map .map-station") + " === 2"));
  EXPECT_EQ(browser_->evaluate(R"([...document.querySelectorAll('#map .robot')].filter(g => {
      const box = g.getBoundingClientRect();
      const frame = g.ownerSVGElement.getBoundingClientRect();
      const tile = document.querySelector('.tile[data-address="' + g.dataset.address + '"]');
      const colour = [...tile.classList].find(c => c.startsWith('q-'));
      return box.width > 2 && box.left >= frame.left && box.right <= frame.right &&
             box.top >= frame.top && box.bottom <= frame.bottom &&
             (!colour || g.classList.contains(colour));
    }).length)"),
            40);
  EXPECT_TRUE(
      pageShows("[...document.querySelectorAll('#map .trail')].filter(t => "
                "t.points.numberOfItems >= 3).length >= 30"));
  ASSERT_TRUE(browser_->click("#map .robot[data-address=\"205\"]"));
  EXPECT_TRUE(pageShows(text("robot-title") + " === 'Robot 205'"));
  browser_->evaluate(
      "document.getElementById('filter-station').value = 'lab-a';"
      "document.getElementById('filter-station').dispatchEvent(new Event('change'))");
  EXPECT_TRUE(
      pageShows(count("#map .robot") + " === 20 && " + count("#map .map-station") + " === 1"));

  // A phone: one column, the side panel below, nothing wider than the screen.
  browser_->resize(400, 800);
  ASSERT_TRUE(browser_->click("#view-tiles"));
  EXPECT_TRUE(
      pageShows("document.documentElement.scrollWidth <= 400 && "
                "document.querySelector('aside').getBoundingClientRect().top >= "
                "document.getElementById('fleet').getBoundingClientRect().bottom"))
      << browser_->evaluate(
             "[document.documentElement.scrollWidth, "
             "document.querySelector('aside').getBoundingClientRect().top]");
  browser_->evaluate(
      "document.getElementById('filter-station').value = '';"
      "document.getElementById('filter-station').dispatchEvent(new Event('change'))");
  EXPECT_TRUE(pageShows("document.documentElement.scrollWidth <= 400"));
  browser_->screenshot(QUIBODASH_PHONE_SCREENSHOT);
  browser_->resize(1400, 1000);

  // The server killed: within the page's 2 s and a look, it greys the
  // fleet, says since when, and knows no alarm count.
  dash_->signal(SIGKILL);
  EXPECT_TRUE(
      pageShows("document.body.classList.contains('stale') && "
                "!document.getElementById('stale').hidden && " +
                    text("stale") + ".startsWith('No update from quibodash since ')",
                seconds(4)))
      << browser_->evaluate(text("stale"));
  EXPECT_NE(browser_->evaluate(text("alarm-count")), "none");
  EXPECT_TRUE(browser_->evaluate("getComputedStyle(document.getElementById('fleet')).opacity")
                  .get<std::string>() < "1");
}

}  // namespace
