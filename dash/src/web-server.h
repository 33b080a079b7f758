// quibodash's HTTP and WebSocket server on libwebsockets: the page's files
// from their table, and WebSockets for the page only (origin checked),
// whose text messages reach the handler whole and within kMaxPageMessageBytes.
// Everything runs on the thread that calls run(): the handler is never
// called from anywhere else.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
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
// More connections than this at once are refused.
inline constexpr size_t kMaxClients = 16;

struct WebSettings {
  std::string host = "127.0.0.1";  // an IP address to listen on
  int port = 8370;                 // 0: any free port (see WebServer::port)
  const WebFiles *files = nullptr;
  std::vector<std::string> hostNames;  // see webSocketOriginAllowed
};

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
  // tick() every tickMs.
  void run(const std::atomic<bool> &stop, int tickMs);

  void wantToWrite(ClientId client) override;
  void close(ClientId client, int code, const std::string &reason) override;

  size_t clients() const { return sessions_.size(); }

 private:
  struct Session;
  struct Tick;
  friend struct WebServerCallbacks;  // libwebsockets' callbacks, in web-server.cpp

  WebSettings settings_;
  WebHandler *handler_ = nullptr;
  lws_context *context_ = nullptr;
  int port_ = 0;
  int tickMs_ = 100;
  std::unique_ptr<Tick> tick_;
  ClientId nextId_ = 1;
  std::map<ClientId, std::unique_ptr<Session>> sessions_;
};

}  // namespace dash
