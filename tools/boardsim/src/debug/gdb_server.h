// The GDB remote server on a TCP socket: one client at a time (a second one
// is told so and closed), each served by an RspSession against the target;
// between clients the run goes on (after a detach, or a disconnect unless
// the options end the run then) until the next client or the run's end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gdb_target.h"
#include "listen_address.h"
#include "rsp_session.h"

namespace boardsim::gdb {

struct ServerOptions {
  ListenAddress address;
  /// A client that goes away without detaching or killing: false, the run
  /// goes on as after a detach; true, the run ends (ServeResult::kDisconnected).
  bool end_run_on_disconnect = false;
  /// See SessionOptions::quit_kills.
  bool quit_kills = true;
  /// One line per event worth telling the user (listening, a client
  /// connected or refused, detached), without a newline. nullptr: silent.
  std::function<void(const std::string &)> log;
  /// Every packet in and out; see SessionOptions::packet_log.
  std::function<void(bool from_client, std::string_view payload)> packet_log;
  /// Polled while waiting and running; true makes serve() return kQuit with
  /// the core halted (the command's own Ctrl-C).
  std::function<bool()> quit;
  /// See SessionOptions::poll_interval_us.
  int poll_interval_us = 1000;
};

struct ServeResult {
  enum End {
    kExited,        // the run ended (exit_code as the target reported it)
    kKilled,        // the client killed the run
    kDisconnected,  // the client went away and end_run_on_disconnect is set
    kQuit,          // options.quit said so
    kError,         // the listening socket failed (error says how)
  };
  End end = kExited;
  int exit_code = 0;
  std::string error;
};

/// The refusal a second client reads before its connection closes.
constexpr const char *kBusyMessage = "boardsim gdb server: another client is attached; try again after it detaches\n";

class GdbServer {
 public:
  GdbServer(GdbTarget &target, ServerOptions options);
  ~GdbServer();
  GdbServer(const GdbServer &) = delete;
  GdbServer &operator=(const GdbServer &) = delete;

  /// Binds and listens on options.address. False with *error ("cannot listen
  /// on 127.0.0.1:3333: Address already in use") otherwise.
  bool listen(std::string *error);
  /// The port listened on (the one picked for port 0); 0 before listen().
  uint16_t port() const { return port_; }

  /// Waits for a client with the target halted, serves it, and goes on as
  /// the session ended: after a detach (or a disconnect, unless the options
  /// say end) the target runs free until a new client connects (it is
  /// halted for it) or the run ends. Returns when the run is over for the
  /// server: exited, killed, disconnected with end_run_on_disconnect, quit.
  ServeResult serve();

 private:
  int acceptClient();
  void refuse(int fd);

  GdbTarget &target_;
  ServerOptions options_;
  SessionState state_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace boardsim::gdb
