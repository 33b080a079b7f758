// The server on libwebsockets: one protocol for both the files and the
// WebSocket, a timer for the handler's tick, and the checks every message
// passes before the handler sees it. libwebsockets hands a message over in
// pieces as it arrives, so a huge one is refused at its first kilobyte
// rather than after it was read; and it writes only when a socket can take
// more, so a page that reads slowly holds up nothing but itself.
#include "web-server.h"

#include <arpa/inet.h>
#include <libwebsockets.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "beat.h"
#include "clocks.h"
#include "origin-check.h"
#include "page-request.h"
#include "repeated-lines.h"

namespace dash {

namespace {

// What the browser may do with the page: its own scripts, styles and
// WebSocket, nothing else.
constexpr const char *kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The subprotocol the page asks for; a client that asks for none gets it too.
constexpr const char *kProtocolName = "quibodash";

// Returns an empty string for a header that is absent, longer than 1024 bytes or not copied. For
// Origin and Host that leads to a refusal in webSocketOriginAllowed.
std::string headerOf(lws *wsi, lws_token_indexes token) {
  const int length = lws_hdr_total_length(wsi, token);
  if (length <= 0 || length > 1024) return {};
  // One byte more than the header, for the terminator that lws_hdr_copy writes; the resize below
  // drops it again.
  std::string value(static_cast<size_t>(length) + 1, '\0');
  if (lws_hdr_copy(wsi, value.data(), length + 1, token) < 0) return {};
  value.resize(static_cast<size_t>(length));
  return value;
}

// What others can make the server say, as often as they like (refusals,
// and libwebsockets' own lines, such as one for each connection that could
// not be taken): by the rule of repeated-lines.h, each kind of line at most
// once a second with how many were left unsaid, and five lines a second in
// all. Only the server's thread prints them.
void limitedLine(const std::string &kind, const std::string &line) {
  constexpr size_t kMaxKinds = 64;  // beyond: one kind for the rest
  static std::map<std::string, quibo::RepeatGate> gates;
  static quibo::LineBudget budget;
  auto gate = gates.find(kind);
  if (gate == gates.end()) gate = gates.try_emplace(gates.size() < kMaxKinds ? kind : "").first;
  uint64_t unsaid = 0;
  if (!gate->second.due(quibo::monotonicMicros(), budget, unsaid)) return;
  if (unsaid > 0) {
    std::fprintf(stderr, "%s (and %llu more)\n", line.c_str(),
                 static_cast<unsigned long long>(unsaid));
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void reportRefusal(const std::string &why) {
  limitedLine("refused", "quibodash: refused a WebSocket connection: " + why);
}

// A line's kind is its text without its numbers: "accept: errno 24" and
// "accept: errno 23" are two kinds, a descriptor number in it is not.
void emitLibraryLine(int, const char *line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // libwebsockets starts each line with its time stamp.
  const size_t stamp = text.find("] ");
  if (text.starts_with("[") && stamp != std::string::npos) text.erase(0, stamp + 2);
  std::string kind;
  for (const char c : text) kind += (c >= '0' && c <= '9') ? '#' : c;
  limitedLine(kind, "quibodash: web server: " + text);
}

// "ADDRESS:PORT" of the connection's other end.
std::string peerOf(lws *wsi) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(lws_get_socket_fd(wsi), reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    return {};
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
  }
  if (address.ss_family == AF_INET6) {
    const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
  }
  return {};
}

// Pages ping and hang up as kPingAfterSeconds and kHangUpAfterSeconds say.
const lws_retry_bo_t kPageIdlePolicy = {nullptr, 0, 0, kPingAfterSeconds, kHangUpAfterSeconds, 0};

bool isIpv4(const std::string &host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

}  // namespace

struct WebServer::Session {
  lws *wsi = nullptr;
  std::string peer;
  std::string incoming;  // a message arriving in pieces
  bool closing = false;
  int closeCode = 0;
  std::string closeReason;
};

struct WebServer::Tick {
  lws_sorted_usec_list_t sul{};  // first: libwebsockets hands back its address
  WebServer *server = nullptr;
};

// Static functions, because libwebsockets takes plain function pointers; the server is reached
// through the context's user pointer or through Tick.
struct WebServerCallbacks {
  static int callback(lws *wsi, lws_callback_reasons reason, void *user, void *in, size_t len);
  static void tick(lws_sorted_usec_list_t *sul);
  static int http(WebServer &server, lws *wsi, const char *uri);
  static int filter(WebServer &server, lws *wsi);
  static int receive(WebServer &server, lws *wsi, ClientId id, const char *data, size_t len);
  static int writable(WebServer &server, lws *wsi, ClientId id);
};

namespace {

// libwebsockets sets aside sizeof(ClientId) bytes per connection and passes them to the callback
// as user. The empty entry ends the table.
lws_protocols protocols[] = {
    {kProtocolName, WebServerCallbacks::callback, sizeof(ClientId), kMaxPageMessageBytes, 0,
     nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

int WebServerCallbacks::callback(lws *wsi, lws_callback_reasons reason, void *user, void *in,
                                 size_t len) {
  auto *server = static_cast<WebServer *>(lws_context_user(lws_get_context(wsi)));
  auto *id = static_cast<ClientId *>(user);
  if (!server || !server->handler_) return lws_callback_http_dummy(wsi, reason, user, in, len);
  switch (reason) {
    // Every connection, from its accept to its end.
    case LWS_CALLBACK_FILTER_NETWORK_CONNECTION:
      if (server->connections_.size() - server->sessions_.size() >= server->settings_.maxPending) {
        limitedLine("pending", "quibodash: closed a connection: more than " +
                                   std::to_string(server->settings_.maxPending) +
                                   " requests at once");
        return 1;
      }
      return 0;
    case LWS_CALLBACK_WSI_CREATE:
      server->connections_.insert(wsi);
      return 0;
    case LWS_CALLBACK_WSI_DESTROY:
      server->connections_.erase(wsi);
      return 0;
    case LWS_CALLBACK_HTTP:
      return http(*server, wsi, static_cast<const char *>(in));
    case LWS_CALLBACK_HTTP_FILE_COMPLETION:
      return lws_http_transaction_completed(wsi) ? -1 : 0;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
      return filter(*server, wsi);
    case LWS_CALLBACK_ESTABLISHED: {
      *id = server->nextId_++;
      auto session = std::make_unique<WebServer::Session>();
      session->wsi = wsi;
      session->peer = peerOf(wsi);
      server->sessions_.emplace(*id, std::move(session));
      server->handler_->opened(*id);
      lws_callback_on_writable(wsi);
      return 0;
    }
    case LWS_CALLBACK_RECEIVE:
      return receive(*server, wsi, *id, static_cast<const char *>(in), len);
    case LWS_CALLBACK_SERVER_WRITEABLE:
      return writable(*server, wsi, *id);
    case LWS_CALLBACK_CLOSED:
      if (server->sessions_.erase(*id) > 0) server->handler_->closed(*id);
      return 0;
    default:
      return lws_callback_http_dummy(wsi, reason, user, in, len);
  }
}

void WebServerCallbacks::tick(lws_sorted_usec_list_t *sul) {
  WebServer &server = *reinterpret_cast<WebServer::Tick *>(sul)->server;
  if (server.handler_) server.handler_->tick();
  server.scheduleTick();
}

int WebServerCallbacks::http(WebServer &server, lws *wsi, const char *uri) {
  // This token is filled for GET alone; other methods get status 405, an unknown path 404.
  const bool get = lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) > 0;
  const WebFile *file = get && uri ? server.settings_.files->find(uri) : nullptr;
  if (!file) {
    lws_return_http_status(wsi, get ? HTTP_STATUS_NOT_FOUND : HTTP_STATUS_METHOD_NOT_ALLOWED,
                           nullptr);
    return lws_http_transaction_completed(wsi) ? -1 : 0;
  }
  unsigned char headers[1024];
  unsigned char *p = headers;
  unsigned char *end = headers + sizeof headers;
  // Each call writes at p and moves it forward, with end as the limit; false means that the header
  // did not fit.
  const auto add = [&](const char *name, const char *value) {
    return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char *>(name),
                                       reinterpret_cast<const unsigned char *>(value),
                                       static_cast<int>(std::strlen(value)), &p, end) == 0;
  };
  if (!add("content-security-policy:", kContentSecurityPolicy) ||
      !add("x-content-type-options:", "nosniff") || !add("referrer-policy:", "no-referrer") ||
      !add("cache-control:", "no-cache")) {
    return -1;
  }
  const int n =
      lws_serve_http_file(wsi, file->path.c_str(), file->type.c_str(),
                          reinterpret_cast<const char *>(headers), static_cast<int>(p - headers));
  // Above 0 the file has been sent already and the request ends here. At 0 it is still going out,
  // and LWS_CALLBACK_HTTP_FILE_COMPLETION ends it later.
  if (n < 0 || (n > 0 && lws_http_transaction_completed(wsi))) return -1;
  return 0;
}

// Runs before the upgrade, so a refused connection gets neither a session nor a ClientId, and the
// handler does not hear of it.
int WebServerCallbacks::filter(WebServer &server, lws *wsi) {
  std::string why;
  if (server.sessions_.size() >= kMaxClients) {
    why = "more than " + std::to_string(kMaxClients) + " pages at once";
  } else if (webSocketOriginAllowed(headerOf(wsi, WSI_TOKEN_ORIGIN), headerOf(wsi, WSI_TOKEN_HOST),
                                    server.settings_.hostNames, why)) {
    return 0;
  }
  reportRefusal(why);
  return 1;
}

int WebServerCallbacks::receive(WebServer &server, lws *wsi, ClientId id, const char *data,
                                size_t len) {
  const auto it = server.sessions_.find(id);
  if (it == server.sessions_.end()) return -1;
  WebServer::Session &session = *it->second;
  // Sets the code and reason for the close frame; the connection closes because the caller returns
  // the -1.
  const auto refuse = [&](int code, const char *reason) {
    lws_close_reason(wsi, static_cast<lws_close_status>(code),
                     reinterpret_cast<unsigned char *>(const_cast<char *>(reason)),
                     std::strlen(reason));
    return -1;
  };
  if (lws_frame_is_binary(wsi)) return refuse(kCloseUnsupportedData, "text messages only");
  // Counts the pieces held so far: with 1000 bytes waiting, another 100 are refused before they
  // are stored. A message of exactly 1024 bytes passes, as it does in parsePageRequest.
  if (session.incoming.size() + len > kMaxPageMessageBytes) {
    return refuse(kCloseTooBig, "message too long");
  }
  session.incoming.append(data, len);
  // Two things can be outstanding: further frames of the message, and the rest of the current
  // frame. The handler gets the text when neither is.
  if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) > 0) return 0;
  const std::string message = std::move(session.incoming);
  // A moved-from string has no guaranteed content, so it is cleared for the next message. This
  // comes before received(), after which session is not touched.
  session.incoming.clear();
  server.handler_->received(id, message);
  return 0;
}

int WebServerCallbacks::writable(WebServer &server, lws *wsi, ClientId id) {
  const auto it = server.sessions_.find(id);
  if (it == server.sessions_.end()) return -1;
  WebServer::Session &session = *it->second;
  // Comes before the handler is asked, so messages still waiting are dropped once close() has been
  // called.
  if (session.closing) {
    lws_close_reason(wsi, static_cast<lws_close_status>(session.closeCode),
                     reinterpret_cast<unsigned char *>(session.closeReason.data()),
                     session.closeReason.size());
    return -1;
  }
  const std::string message = server.handler_->nextMessage(id);
  // Nothing to send ends the chain of write callbacks until wantToWrite() starts it again.
  if (message.empty()) return 0;
  // lws_write puts the frame header into the LWS_PRE bytes in front of the payload, so they must
  // belong to the buffer.
  std::vector<unsigned char> buffer(LWS_PRE + message.size());
  std::memcpy(buffer.data() + LWS_PRE, message.data(), message.size());
  if (lws_write(wsi, buffer.data() + LWS_PRE, message.size(), LWS_WRITE_TEXT) <
      static_cast<int>(message.size())) {
    return -1;
  }
  // One message per callback: asking again lets libwebsockets wait until the socket takes more and
  // serve other connections meanwhile.
  lws_callback_on_writable(wsi);
  return 0;
}

WebServer::WebServer() : tick_(std::make_unique<Tick>()) { tick_->server = this; }

WebServer::~WebServer() {
  handler_ = nullptr;  // the closes while the context goes call nobody
  // Destroying the context closes the open connections through the callback, so it has to happen
  // here, while the members still exist.
  if (context_) lws_context_destroy(context_);
}

bool WebServer::start(const WebSettings &settings, WebHandler &handler, std::string &error) {
  settings_ = settings;
  handler_ = &handler;
  lws_set_log_level(LLL_ERR, emitLibraryLine);
  lws_context_creation_info info{};
  info.port = settings_.port;
  info.iface = settings_.host.c_str();
  info.protocols = protocols;
  info.gid = -1;  // stay who we are
  info.uid = -1;
  info.user = this;
  info.options = LWS_SERVER_OPTION_VALIDATE_UTF8 | LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND;
  info.retry_and_idle_policy = &kPageIdlePolicy;
  info.timeout_secs = kRequestSeconds;
  info.timeout_secs_ah_idle = kRequestSeconds;
  info.keepalive_timeout = kRequestSeconds;
  if (isIpv4(settings_.host)) info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
  context_ = lws_create_context(&info);
  if (!context_) {
    error = "cannot listen on " + settings_.host + " port " + std::to_string(settings_.port);
    return false;
  }
  port_ = lws_get_vhost_listen_port(lws_get_vhost_by_name(context_, "default"));
  return true;
}

// The next tick on the beat, at least half a period after this one.
void WebServer::scheduleTick() {
  const int64_t periodNs = int64_t{tickMs_} * 1000 * 1000;
  const int64_t waitNs = bus::nsUntilBeat(quibo::wallNanos(), periodNs,
                                          int64_t{tickPhaseMs_} * 1000 * 1000, periodNs / 2);
  lws_sul_schedule(context_, 0, &tick_->sul, WebServerCallbacks::tick,
                   static_cast<lws_usec_t>(waitNs / 1000));
}

void WebServer::run(const std::atomic<bool> &stop, int tickMs, int tickPhaseMs) {
  tickMs_ = tickMs;
  tickPhaseMs_ = tickPhaseMs;
  scheduleTick();
  while (!stop.load()) {
    if (lws_service(context_, 0) < 0) break;
  }
  lws_sul_cancel(&tick_->sul);
}

// An id whose connection has closed is ignored, so a caller need not check first. The message is
// fetched later, in writable().
void WebServer::wantToWrite(ClientId client) {
  const auto it = sessions_.find(client);
  if (it != sessions_.end()) lws_callback_on_writable(it->second->wsi);
}

std::string WebServer::peer(ClientId client) const {
  const auto it = sessions_.find(client);
  return it == sessions_.end() ? std::string() : it->second->peer;
}

size_t descriptorsNeeded(const WebSettings &settings) {
  return kMaxClients + settings.maxPending + kDescriptorReserve;
}

// Leaves a note in the session and asks for a write callback; the close itself happens there,
// because libwebsockets closes a connection through a callback's return value.
void WebServer::close(ClientId client, int code, const std::string &reason) {
  const auto it = sessions_.find(client);
  if (it == sessions_.end()) return;
  it->second->closing = true;
  it->second->closeCode = code;
  // A WebSocket close frame holds 125 bytes, two of them for the code, so 120 bytes of reason fit.
  it->second->closeReason = reason.substr(0, 120);
  lws_callback_on_writable(it->second->wsi);
}

}  // namespace dash
