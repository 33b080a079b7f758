// The bare WebSocket client.
#include "raw-websocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace dashtest {

// Speaks the client side of HTTP and WebSocket framing by hand over one blocking socket. Received
// bytes pass through readSome into buffer_, from which handshake, receive and readAll cut what
// they need; the rest waits there for the next call. receiveText and closedByServer are loops over
// receive, and eof_ lets them tell a closed connection from a bound that ran out. closedUnread
// goes round the buffer and throws away what it reads, so use it on a connection whose frames no
// longer matter.
int Frame::closeCode() const {
  if (opcode != 8 || payload.size() < 2) return 0;
  // The casts keep a byte above 0x7f from turning negative: 0x03 0xf1 gives 3 * 256 + 241 = 1009.
  return (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
}

RawWebSocket::RawWebSocket(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
}

RawWebSocket::~RawWebSocket() {
  if (fd_ >= 0) ::close(fd_);
}

void RawWebSocket::sendRaw(const std::string &bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server closed: the reading side tells
    sent += static_cast<size_t>(n);
  }
}

// Waits for one chunk at most. False means the deadline passed or the stream ended; eof_ is set in
// the second case alone.
bool RawWebSocket::readSome(std::chrono::steady_clock::time_point deadline) {
  if (eof_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pollfd p{fd_, POLLIN, 0};
  if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[65536];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  // 0 is an orderly end, a negative value an error such as a reset; both count as closed from here
  // on.
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

std::string RawWebSocket::readAll(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // Ends early only when the server closes; on a connection kept open it takes the whole bound.
  while (readSome(deadline)) {
  }
  std::string all = std::move(buffer_);
  // A moved-from string has no promised content, so it is emptied explicitly.
  buffer_.clear();
  return all;
}

int RawWebSocket::handshake(const std::string &origin, const std::string &host,
                            const std::string &protocol) {
  std::string request =
      "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  if (!host.empty()) request += "Host: " + host + "\r\n";
  if (!origin.empty()) request += "Origin: " + origin + "\r\n";
  if (!protocol.empty()) request += "Sec-WebSocket-Protocol: " + protocol + "\r\n";
  sendRaw(request + "\r\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (buffer_.find("\r\n\r\n") == std::string::npos && readSome(deadline)) {
  }
  const size_t end = buffer_.find("\r\n\r\n");
  // Also reached when five seconds pass without a complete header.
  if (end == std::string::npos) return 0;
  const std::string head = buffer_.substr(0, end);
  // Only the header and its blank line go. The server's first frame may have come in the same
  // chunk and must stay for receive.
  buffer_.erase(0, end + 4);
  if (!head.starts_with("HTTP/1.1 ")) return 0;
  // "HTTP/1.1 " is 9 characters long, and atoi stops at the space after the number.
  return std::atoi(head.c_str() + 9);
}

void RawWebSocket::sendFrame(int opcode, const std::string &payload, bool final,
                             std::optional<uint64_t> declaredLength) {
  const uint64_t length = declaredLength.value_or(payload.size());
  std::string frame;
  frame += static_cast<char>((final ? 0x80 : 0) | (opcode & 0x0f));
  // Up to 125 the length fits the second byte; 126 there announces two more bytes, 127 eight, high
  // byte first. A length of 300 is sent as 0xfe 0x01 0x2c, with the mask bit in the first.
  if (length < 126) {
    frame += static_cast<char>(0x80 | length);
  } else if (length <= 0xffff) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length & 0xff);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += static_cast<char>((length >> shift) & 0xff);
  }
  // A client must mask its frames; a fixed key will do and keeps the bytes the same from run to
  // run.
  const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
  frame.append(reinterpret_cast<const char *>(mask), 4);
  for (size_t i = 0; i < payload.size(); ++i) {
    frame += static_cast<char>(static_cast<unsigned char>(payload[i]) ^ mask[i % 4]);
  }
  sendRaw(frame);
}

std::optional<Frame> RawWebSocket::receive(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (buffer_.size() >= 2) {
      const auto byte = [&](size_t i) { return static_cast<unsigned char>(buffer_[i]); };
      uint64_t length = byte(1) & 0x7f;
      size_t header = 2;
      if (length == 126 && buffer_.size() >= 4) {
        length = (uint64_t{byte(2)} << 8) | byte(3);
        header = 4;
      } else if (length == 127 && buffer_.size() >= 10) {
        length = 0;
        for (size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
        header = 10;
      } else if (length >= 126) {
        header = 0;  // the length is not all here yet
      }
      // Nothing is taken until the whole frame is here: a payload of 300 needs 4 + 300 bytes. A
      // partial frame stays in buffer_ for the next call.
      if (header > 0 && buffer_.size() >= header + length) {
        Frame frame;
        frame.opcode = byte(0) & 0x0f;
        frame.payload = buffer_.substr(header, length);
        buffer_.erase(0, header + length);
        // Pings are answered only while a test is inside receive, so a client that stops calling
        // it falls silent to the server.
        if (frame.opcode == 9) {
          sendFrame(10, frame.payload);
          continue;
        }
        return frame;
      }
    }
    if (!readSome(deadline)) return std::nullopt;
  }
}

std::string RawWebSocket::receiveText(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    const std::optional<Frame> frame = receive(left);
    // The close frame is used up here, so a later closedByServer can no longer report its code.
    if (!frame || frame->opcode == 8) return {};
    if (frame->opcode == 1) return frame->payload;
  }
}

bool RawWebSocket::closedByServer(std::chrono::milliseconds bound, int *code) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const std::optional<Frame> frame = receive(left);
    if (frame && frame->opcode == 8) {
      // Left unwritten when the stream ends without a close frame, so the caller should set a
      // starting value.
      if (code) *code = frame->closeCode();
      return true;
    }
    if (!frame) return eof_;
  }
}

bool RawWebSocket::closedUnread() {
  // The end of the stream after whatever the kernel holds: read it all now.
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    // The timeout of 0 makes this a look, not a wait: nothing pending means still open.
    if (::poll(&p, 1, 0) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return true;
  }
}

std::string httpRequest(int port, const std::string &method, const std::string &path) {
  RawWebSocket connection(port);
  connection.sendRaw(
      method + " " + path +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  // Status line and headers are included. The path was sent as given, so "/../" reaches the server
  // unchanged.
  return connection.readAll(std::chrono::seconds(5));
}

}  // namespace dashtest
