// A bare WebSocket client over a loopback TCP socket, written frame by
// frame, so that a test can send what no browser would: a wrong origin, a
// huge or binary message, fragments, broken UTF-8.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace dashtest {

struct Frame {
  int opcode = 0;  // 1 text, 2 binary, 8 close
  std::string payload;
  int closeCode() const;  // of a close frame; 0 if none given
};

class RawWebSocket {
 public:
  explicit RawWebSocket(int port);  // connects to 127.0.0.1:port
  ~RawWebSocket();
  RawWebSocket(const RawWebSocket &) = delete;
  RawWebSocket &operator=(const RawWebSocket &) = delete;

  // Sends the upgrade request with these header values ("" leaves a header
  // out); returns the HTTP status of the answer (101 when accepted), 0 when
  // the server closed without one.
  int handshake(const std::string &origin, const std::string &host,
                const std::string &protocol = "quibodash");

  // One frame from client to server (masked). declaredLength, when given,
  // is the length the header claims, whatever payload holds.
  void sendFrame(int opcode, const std::string &payload, bool final = true,
                 std::optional<uint64_t> declaredLength = std::nullopt);
  void sendText(const std::string &text) { sendFrame(1, text); }

  // The next frame from the server; nullopt when the connection closed or
  // nothing came within bound. A ping is answered, as a browser does, and
  // not returned.
  std::optional<Frame> receive(std::chrono::milliseconds bound = std::chrono::seconds(5));
  // The next text frame, skipping others; "" if none.
  std::string receiveText(std::chrono::milliseconds bound = std::chrono::seconds(5));
  // True once the server has closed the connection (a close frame or end
  // of stream) within bound.
  bool closedByServer(std::chrono::milliseconds bound = std::chrono::seconds(5),
                      int *code = nullptr);

  // Whether the server has closed the connection by now, without reading
  // what it sent: a client that reads nothing.
  bool closedUnread();

  // Raw bytes, for requests that are not WebSockets.
  void sendRaw(const std::string &bytes);
  std::string readAll(std::chrono::milliseconds bound = std::chrono::seconds(5));

 private:
  bool readSome(std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

// One HTTP GET (or another method) on a new connection: the whole answer.
std::string httpRequest(int port, const std::string &method, const std::string &path);

}  // namespace dashtest
