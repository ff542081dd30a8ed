#include "gdb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace boardsim::gdb {

namespace {

constexpr int kWaitSliceMs = 100;

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

// The client's socket; connections that arrive on the listening socket
// meanwhile are refused.
class SocketChannel : public Channel {
 public:
  SocketChannel(int fd, int listen_fd, std::function<void(int)> refuse)
      : fd_(fd), listen_fd_(listen_fd), refuse_(std::move(refuse)) {}

  long receive(uint8_t *buf, size_t size, int timeout_ms) override {
    if (closed_) return -1;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout_ms);
    if (n <= 0) return 0;  // timeout, or a signal: the caller asks again
    if (fds[1].revents & POLLIN) {
      const int other = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (other >= 0) refuse_(other);
    }
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
    const ssize_t got = ::recv(fd_, buf, size, MSG_DONTWAIT);
    if (got > 0) return got;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    closed_ = true;
    return -1;
  }

  bool send(std::string_view data) override {
    while (!closed_ && !data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        closed_ = true;
        break;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return !closed_;
  }

 private:
  int fd_;
  int listen_fd_;
  std::function<void(int)> refuse_;
  bool closed_ = false;
};

}  // namespace

GdbServer::GdbServer(GdbTarget &target, ServerOptions options) : target_(target), options_(std::move(options)) {}

GdbServer::~GdbServer() { closeFd(listen_fd_); }

bool GdbServer::listen(std::string *error) {
  const std::string where = options_.address.host + ":" + std::to_string(options_.address.port);
  closeFd(listen_fd_);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options_.address.port);
  const int one = 1;
  if (listen_fd_ < 0 || ::inet_pton(AF_INET, options_.address.host.c_str(), &addr.sin_addr) != 1 ||
      ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 4) != 0) {
    *error = "cannot listen on " + where + ": " + std::strerror(errno);
    closeFd(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  return true;
}

void GdbServer::refuse(int fd) {
  // Best effort: the refused client may already be gone.
  (void)!::send(fd, kBusyMessage, std::strlen(kBusyMessage), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
  if (options_.log) options_.log("refused a second gdb client: one is attached");
}

int GdbServer::acceptClient() {
  while (true) {
    pollfd p{listen_fd_, POLLIN, 0};
    const int n = ::poll(&p, 1, kWaitSliceMs);
    if (n > 0 && (p.revents & POLLIN)) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) return fd;
      if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) return -1;
    } else if (n < 0 && errno != EINTR) {
      return -1;
    }
    if (options_.quit && options_.quit()) return -2;
  }
}

ServeResult GdbServer::serve() {
  ServeResult result;
  if (listen_fd_ < 0) {
    result.end = ServeResult::kError;
    result.error = "the server is not listening";
    return result;
  }
  while (true) {
    if (options_.log) {
      options_.log("waiting for gdb on " + options_.address.host + ":" + std::to_string(port_));
    }
    const int fd = acceptClient();
    if (fd == -2) {
      result.end = ServeResult::kQuit;
      return result;
    }
    if (fd < 0) {
      result.end = ServeResult::kError;
      result.error = std::string("accept failed: ") + std::strerror(errno);
      return result;
    }
    // Small packets both ways: send each at once.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (options_.log) options_.log("gdb client connected");

    SocketChannel channel(fd, listen_fd_, [this](int other) { refuse(other); });
    SessionOptions so;
    so.quit_kills = options_.quit_kills;
    so.poll_interval_us = options_.poll_interval_us;
    so.packet_log = options_.packet_log;
    so.quit = options_.quit;
    RspSession session(target_, channel, so, &state_);
    const SessionEnd end = session.run();
    ::close(fd);

    if (state_.exited && end != SessionEnd::kQuit) {
      // The run ended under the client (it saw W): nothing goes on.
      result.end = ServeResult::kExited;
      result.exit_code = state_.exit_code;
      return result;
    }
    switch (end) {
      case SessionEnd::kKilled:
        if (options_.log) options_.log("gdb killed the run");
        result.end = ServeResult::kKilled;
        return result;
      case SessionEnd::kQuit: result.end = ServeResult::kQuit; return result;
      case SessionEnd::kDisconnected:
        if (options_.end_run_on_disconnect) {
          if (options_.log) options_.log("gdb client went away: the run ends");
          result.end = ServeResult::kDisconnected;
          return result;
        }
        if (options_.log) options_.log("gdb client went away: the run goes on");
        break;
      case SessionEnd::kDetached:
        if (options_.log) options_.log("gdb detached: the run goes on");
        break;
    }

    // No client: the run goes on until its end or the next client.
    int64_t last_look = 0;
    bool requested = false;
    const Stop stop = target_.resume(ResumeMode::kFree, [&] {
      if (requested) return true;
      const int64_t now =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
      if (now - last_look < options_.poll_interval_us) return false;
      last_look = now;
      pollfd p{listen_fd_, POLLIN, 0};
      requested = (options_.quit && options_.quit()) || (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN));
      return requested;
    });
    if (stop.kind == Stop::kExited) {
      result.end = ServeResult::kExited;
      result.exit_code = stop.exit_code;
      return result;
    }
    if (options_.quit && options_.quit()) {
      result.end = ServeResult::kQuit;
      return result;
    }
  }
}

}  // namespace boardsim::gdb
