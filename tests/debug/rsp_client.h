// A raw GDB remote protocol client on a loopback socket, for the tests of
// the server: bytes out, packets and acknowledgements in, with a time limit
// on every wait.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rsp_packet.h"

namespace {

using boardsim::gdb::framePacket;
using boardsim::gdb::PacketEvent;
using boardsim::gdb::PacketReader;

constexpr int kTimeoutMs = 10000;  // generous: the sanitizer build is slow

class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  }
  ~Client() { close(); }
  bool connected() const { return connected_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void send(const std::string &bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  // Reads until the peer closes or the time runs out; everything read.
  std::string readToEnd(bool *closed) {
    std::string out;
    *closed = false;
    while (true) {
      uint8_t buf[1024];
      const long n = read(buf, sizeof buf);
      if (n == 0) return out;
      if (n < 0) {
        *closed = true;
        return out;
      }
      out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    }
  }

  // The next packet's payload (acknowledgements seen before it land in
  // acks()); nullopt on a timeout or a close.
  std::optional<std::string> packet() {
    while (true) {
      uint8_t b;
      if (read(&b, 1) <= 0) return std::nullopt;
      PacketEvent e;
      if (!reader_.feed(b, &e)) continue;
      if (e.kind == PacketEvent::kPacket) return e.payload;
      acks_.push_back(e.kind == PacketEvent::kAck ? '+' : e.kind == PacketEvent::kNak ? '-' : '?');
    }
  }

  // In acknowledgement mode: sends the packet, takes the reply, ACKs it.
  std::string exchange(const std::string &payload) {
    send(framePacket(payload));
    const auto reply = packet();
    send("+");
    return reply.value_or("<no reply>");
  }

  std::string takeAcks() {
    std::string a = acks_;
    acks_.clear();
    return a;
  }

 private:
  // >0 bytes, 0 timeout, -1 closed.
  long read(uint8_t *buf, size_t size) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kTimeoutMs) <= 0) return 0;
    const ssize_t n = ::recv(fd_, buf, size, 0);
    return n > 0 ? n : -1;
  }

  int fd_ = -1;
  bool connected_ = false;
  PacketReader reader_;
  std::string acks_;
};

}  // namespace
