// quibodash's HTTP and WebSocket server on libwebsockets: the page's files
// from their table, and WebSockets for the page only (origin checked),
// whose text messages reach the handler whole and within kMaxPageMessageBytes.
// Room for every viewer: a page that reads nothing (no answer to the
// server's ping) is closed within seconds, and connections that are not yet
// pages are bounded in number and in time. Everything runs on the thread
// that calls run(): the handler is never called from anywhere else.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "web-files.h"

struct lws;
struct lws_context;

namespace dash {

using ClientId = uint64_t;

// WebSocket close codes the server uses.
inline constexpr int kCloseUnsupportedData = 1003;  // a binary message
inline constexpr int kCloseTooBig = 1009;
inline constexpr int kClosePolicy = 1008;
// More pages than this at once are refused.
inline constexpr size_t kMaxClients = 16;
// A page is pinged after this long without a sign of it (it answers by
// itself, its browser does), and closed when it gave none for the second.
inline constexpr int kPingAfterSeconds = 2;
inline constexpr int kHangUpAfterSeconds = 5;
// A connection that is not a page yet (an HTTP request, a handshake) has
// this long for each step; more of them than WebSettings::maxPending at
// once are closed as they come.
inline constexpr int kRequestSeconds = 5;
inline constexpr size_t kMaxPending = 256;

struct WebSettings {
  std::string host = "127.0.0.1";  // an IP address to listen on
  int port = 8370;                 // 0: any free port (see WebServer::port)
  const WebFiles *files = nullptr;
  std::vector<std::string> hostNames;  // see webSocketOriginAllowed
  size_t maxPending = kMaxPending;
};

// The descriptors a server with these settings may hold at once: its pages,
// its pending connections, and a reserve for the rest of the process (the
// bus, the page's files).
inline constexpr size_t kDescriptorReserve = 128;
size_t descriptorsNeeded(const WebSettings &settings);

class WebHandler {
 public:
  virtual ~WebHandler() = default;
  virtual void opened(ClientId client) = 0;
  // One whole text message.
  virtual void received(ClientId client, std::string_view text) = 0;
  virtual void closed(ClientId client) = 0;
  // The next message for the client, now that it can take one; "" for none.
  virtual std::string nextMessage(ClientId client) = 0;
  // Called every tick period.
  virtual void tick() = 0;
};

// What a handler asks of the server for a page.
class PageChannel {
 public:
  virtual ~PageChannel() = default;
  // Asks for the client's next message when it can take one; nextMessage()
  // is called again after each message it gave.
  virtual void wantToWrite(ClientId client) = 0;
  // Closes the connection with a WebSocket close code and reason.
  virtual void close(ClientId client, int code, const std::string &reason) = 0;
  // Where the page connects from, as "ADDRESS:PORT"; "" when unknown.
  virtual std::string peer(ClientId client) const = 0;
};

class WebServer : public PageChannel {
 public:
  WebServer();
  ~WebServer();
  WebServer(const WebServer &) = delete;
  WebServer &operator=(const WebServer &) = delete;

  // Listens; false, with why in error, when it cannot (a port in use, say).
  bool start(const WebSettings &settings, WebHandler &handler, std::string &error);
  int port() const { return port_; }

  // Serves until stop is set (seen within a tick), calling the handler's
  // tick() every tickMs, on the beat of tickPhaseMs past each multiple of
  // tickMs of the wall clock (bus/src/beat.h).
  void run(const std::atomic<bool> &stop, int tickMs, int tickPhaseMs = 0);

  void wantToWrite(ClientId client) override;
  void close(ClientId client, int code, const std::string &reason) override;
  std::string peer(ClientId client) const override;

  size_t clients() const { return sessions_.size(); }
  // Every connection, pages and pending ones.
  size_t connections() const { return connections_.size(); }

 private:
  struct Session;
  struct Tick;
  friend struct WebServerCallbacks;  // libwebsockets' callbacks, in web-server.cpp
  void scheduleTick();

  WebSettings settings_;
  WebHandler *handler_ = nullptr;
  lws_context *context_ = nullptr;
  int port_ = 0;
  int tickMs_ = 100;
  int tickPhaseMs_ = 0;
  std::unique_ptr<Tick> tick_;
  ClientId nextId_ = 1;
  std::map<ClientId, std::unique_ptr<Session>> sessions_;
  std::set<const lws *> connections_;
};

}  // namespace dash
