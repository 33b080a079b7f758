// The web server with the dashboard behind it, over real loopback sockets:
// the page's files and nothing else, WebSockets for the page's own origin
// only, messages that are bad, binary, broken or huge refused without harm
// to the server or the other pages, and room for pages kept from those that
// read nothing and from requests that never end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "../sim/temp-dir.h"
#include "dashboard.h"
#include "poll-until.h"
#include "raw-websocket.h"
#include "web-server.h"

using namespace dash;
using dashtest::RawWebSocket;
using nlohmann::json;

namespace {

struct StationBus : FleetBus {
  void poll(Fleet &fleet, TimePoint, int64_t nowWallMs) override {
    StationReport a;
    a.name = "lab-a";
    a.serving = true;
    a.robots = {1, 2, 3};
    fleet.stationHeard(a, nowWallMs);
  }
  bool hold(int, bool, const std::string &) override { return true; }
};

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("index.html", "<!doctype html><title>the page</title>");
    dir_.write("app.js", "let x = 1;");
    std::string error;
    ASSERT_TRUE(files_.load(dir_.file(""), error)) << error;
    dashboard_ = std::make_unique<Dashboard>(DashboardSettings{}, bus_, server_);
    WebSettings settings;
    settings.port = 0;
    settings.files = &files_;
    settings.maxPending = kPending;
    ASSERT_TRUE(server_.start(settings, *dashboard_, error)) << error;
    port_ = server_.port();
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.run(stop_, 20); });
  }
  void TearDown() override {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

  static constexpr size_t kPending = 24;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // The next message of this type, skipping the updates between.
  static json nextOfType(RawWebSocket &socket, const std::string &type) {
    // Gives up after 50 messages or at the first empty text. The null it then returns makes a
    // caller's comparison fail instead of waiting forever.
    for (int i = 0; i < 50; ++i) {
      const std::string text = socket.receiveText();
      if (text.empty()) break;
      json message = json::parse(text);
      if (message["type"] == type) return message;
    }
    return nullptr;
  }

  // A page's connection, past its hello.
  std::unique_ptr<RawWebSocket> page() {
    // The checks are EXPECT because ASSERT needs a function that returns void. Reading the hello
    // here lets the caller start with what follows it.
    auto socket = std::make_unique<RawWebSocket>(port_);
    EXPECT_EQ(socket->handshake(origin(), host()), 101);
    EXPECT_NE(socket->receiveText().find("\"hello\""), std::string::npos);
    return socket;
  }

  simtest::TempDir dir_;
  WebFiles files_;
  StationBus bus_;
  WebServer server_;
  std::unique_ptr<Dashboard> dashboard_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(WebServerTest, ServesThePageFilesUnderItsPolicyAndNothingElse) {
  const std::string page = dashtest::httpRequest(port_, "GET", "/");
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page;
  // The policy header is matched only up to script-src, so later directives may change without
  // breaking this test.
  EXPECT_NE(page.find("content-security-policy: default-src 'none'; script-src 'self'"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("x-content-type-options: nosniff"), std::string::npos);
  EXPECT_NE(page.find("<title>the page</title>"), std::string::npos);
  EXPECT_NE(dashtest::httpRequest(port_, "GET", "/app.js").find("let x = 1;"), std::string::npos);
  // Paths that climb out, plainly or percent-encoded, get the same 404 as a missing file. Another
  // method on a path that exists gets 405.
  const struct {
    const char *method;
    const char *path;
    const char *status;
  } refused[] = {
      {"GET", "/missing.html", "404"},
      {"GET", "/../CMakeLists.txt", "404"},
      {"GET", "/%2e%2e/%2e%2e/etc/passwd", "404"},
      {"GET", "/app.js/../../../etc/passwd", "404"},
      {"POST", "/", "405"},
  };
  for (const auto &r : refused) {
    const std::string answer = dashtest::httpRequest(port_, r.method, r.path);
    EXPECT_TRUE(answer.starts_with(std::string("HTTP/1.1 ") + r.status))
        << r.method << " " << r.path << ": " << answer.substr(0, 80);
    // A passwd file has a line starting with "root:", so its text must not turn up under any
    // status.
    EXPECT_EQ(answer.find("root:"), std::string::npos);
  }
}

TEST_F(WebServerTest, TakesWebSocketsOfThePageOnly) {
  // In the last row Origin and Host agree with each other, yet the name is not a loopback one, so
  // a server that only compared the two headers would wrongly take it. A missing page origin is
  // refused as well.
  const struct {
    std::string origin;
    std::string host;
    bool taken;
  } cases[] = {
      {origin(), host(), true},
      {"http://localhost:" + std::to_string(port_), "localhost:" + std::to_string(port_), true},
      {"", host(), false},
      {"http://evil.example", host(), false},
      {"http://rebound.example:" + std::to_string(port_),
       "rebound.example:" + std::to_string(port_), false},
  };
  for (const auto &c : cases) {
    RawWebSocket socket(port_);
    EXPECT_EQ(socket.handshake(c.origin, c.host) == 101, c.taken) << c.origin << " / " << c.host;
  }
}

TEST_F(WebServerTest, APageGetsHelloThenTheWholePicture) {
  RawWebSocket socket(port_);
  ASSERT_EQ(socket.handshake(origin(), host(), ""), 101) << "no subprotocol asked: taken too";
  EXPECT_EQ(json::parse(socket.receiveText())["type"], "hello");
  json update;
  // The work is done in the condition. An early update may be sent before the first poll has
  // filled the fleet, so up to 20 updates are read until robot 1 appears.
  for (int i = 0; i < 20 && !(update = nextOfType(socket, "update"))["robots"].contains("1"); ++i) {
  }
  EXPECT_EQ(update["robots"].size(), 3u) << update;
}

TEST_F(WebServerTest, RefusesBadMessagesAndClosesOnBrokenOrHugeOnes) {
  // Bad JSON, and a message in three fragments: answered, the page stays.
  const auto good = page();
  good->sendText("{\"type\":");
  EXPECT_EQ(nextOfType(*good, "refused")["reason"], "not JSON");
  // Opcode 1 starts a text message, 0 continues it and the last argument marks the final frame.
  // Joined, the three read {"type":"stop-all"}. A refusal that names --allow-commands shows that
  // they were put together and parsed, since broken JSON would have been refused as "not JSON".
  good->sendFrame(1, "{\"type\"", false);
  good->sendFrame(0, ":\"stop", false);
  good->sendFrame(0, "-all\"}", true);
  const json answer = nextOfType(*good, "refused");
  EXPECT_NE(answer.dump().find("--allow-commands"), std::string::npos) << answer;

  struct Broken {
    const char *what;
    std::function<void(RawWebSocket &)> send;
    // The close code the server must send. The bare 1007 in the last row is the WebSocket
    // standard's code for data that does not fit its message type.
    int code;
  };
  const std::string kilobyte(1024, 'x');
  const Broken broken[] = {
      {"a binary message", [](RawWebSocket &s) { s.sendFrame(2, "{}"); }, kCloseUnsupportedData},
      {"one frame that claims a gigabyte",
       [&](RawWebSocket &s) {
         // The header claims 1 << 30 bytes while only 65536 follow. The server has to refuse on
         // the claim, as the rest never arrives.
         s.sendFrame(1, std::string(64 * 1024, ' '), true, uint64_t{1} << 30);
       },
       kCloseTooBig},
      {"fragments that add up past the limit",
       [&](RawWebSocket &s) {
         // Two fragments of 600 bytes make a message of 1200, so the size must be summed over the
         // fragments and not checked frame by frame.
         s.sendFrame(1, kilobyte.substr(0, 600), false);
         s.sendFrame(0, kilobyte.substr(0, 600), true);
       },
       kCloseTooBig},
      {"text that is not UTF-8", [](RawWebSocket &s) { s.sendFrame(1, "{\"type\":\"\xff\xfe\"}"); },
       1007},
  };
  for (const Broken &b : broken) {
    // Each case needs a fresh connection, because the server closes the one before.
    const auto socket = page();
    b.send(*socket);
    int code = 0;
    EXPECT_TRUE(socket->closedByServer(std::chrono::seconds(5), &code)) << b.what;
    EXPECT_EQ(code, b.code) << b.what;
  }

  // Nothing of that touched the good page or the server.
  good->sendText("[]");
  EXPECT_EQ(nextOfType(*good, "refused")["reason"], "not a JSON object");
  EXPECT_TRUE(page() != nullptr);
}

TEST_F(WebServerTest, MorePagesThanTheLimitAreRefused) {
  std::vector<std::unique_ptr<RawWebSocket>> pages;
  // The pages are kept in the vector because dropping one would close it and free its place.
  for (size_t i = 0; i < kMaxClients; ++i) pages.push_back(page());
  RawWebSocket one(port_);
  EXPECT_NE(one.handshake(origin(), host()), 101);
  pages.pop_back();
  // Its close reaches the server in a moment; then there is room again.
  bool taken = false;
  // Tries for about two seconds, 100 times 20 ms, with a new socket each time, since the server
  // notices the close on its own thread.
  for (int i = 0; i < 100 && !taken; ++i) {
    RawWebSocket again(port_);
    taken = again.handshake(origin(), host()) == 101;
    if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(taken);
}

// A page that reads nothing holds its place for a few seconds at most,
// however little it is sent; one that reads, and so answers the server's
// pings, stays.
TEST_F(WebServerTest, PagesThatReadNothingAreClosedAndMakeRoom) {
  const auto reader = page();
  std::vector<std::unique_ptr<RawWebSocket>> idle;
  for (size_t i = 1; i < kMaxClients; ++i) idle.push_back(page());
  RawWebSocket refused(port_);
  EXPECT_NE(refused.handshake(origin(), host()), 101) << "the pages are all taken";

  const auto start = std::chrono::steady_clock::now();
  int updates = 0;
  size_t closed = 0;
  while (closed < idle.size() &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(kHangUpAfterSeconds + 3)) {
    if (!reader->receiveText(std::chrono::milliseconds(200)).empty()) ++updates;
    closed = 0;
    for (const auto &socket : idle) closed += socket->closedUnread() ? 1 : 0;
  }
  EXPECT_EQ(closed, idle.size());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(kPingAfterSeconds))
      << "closed before it was even asked";
  EXPECT_GT(updates, 5) << "the page that reads was served all along";
  EXPECT_NE(reader->receiveText(), "") << "the page that reads is still there";
  RawWebSocket again(port_);
  EXPECT_EQ(again.handshake(origin(), host()), 101) << "room again";
}

// Connections that never finish their request: at most kPending at once,
// the next ones closed as they come, and each closed after kRequestSeconds.
TEST_F(WebServerTest, RequestsThatNeverEndAreBoundedInNumberAndTime) {
  std::vector<std::unique_ptr<RawWebSocket>> silent;
  for (size_t i = 0; i < kPending; ++i) silent.push_back(std::make_unique<RawWebSocket>(port_));
  silent.back()->sendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // half a request
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  RawWebSocket beyond(port_);
  EXPECT_TRUE(beyond.closedByServer(std::chrono::seconds(2))) << "one more than the bound";

  bool allClosed = false;
  for (int i = 0; i < (kRequestSeconds + 4) * 10 && !allClosed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    allClosed = std::all_of(silent.begin(), silent.end(),
                            [](const auto &socket) { return socket->closedUnread(); });
  }
  EXPECT_TRUE(allClosed) << "requests that never end are closed in time";
  const auto served = page();  // kept open while the connections are counted
  EXPECT_TRUE(served != nullptr);
  // The server counts a connection once it has served its opening.
  EXPECT_TRUE(
      quibo::test::pollUntil([&] { return server_.connections() == 1u; }, std::chrono::seconds(5)))
      << "the page alone, not " << server_.connections();
}

}  // namespace
