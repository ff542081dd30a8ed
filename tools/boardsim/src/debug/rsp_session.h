// One client's session of the GDB remote serial protocol, over any byte
// channel (a socket in the server, memory in the tests and the fuzzer):
// acknowledgements, the packet set gdb-multiarch uses on an M-profile
// target, and stop replies, against a GdbTarget. All-stop mode, one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "gdb_target.h"
#include "rsp_packet.h"

namespace boardsim::gdb {

/// A byte stream to one client.
class Channel {
 public:
  virtual ~Channel() = default;
  /// Waits up to timeout_ms (0: only looks) for bytes and reads up to size of
  /// them into buf. Returns how many (1..size), 0 when none came in time (or
  /// the wait was interrupted), -1 when the client is gone.
  virtual long receive(uint8_t *buf, size_t size, int timeout_ms) = 0;
  /// Sends all of data; false when the client is gone.
  virtual bool send(std::string_view data) = 0;
};

/// Error replies. gdb shows the number; these say which.
namespace reply {
constexpr const char *kMalformed = "E01";  // the packet does not parse (or a bad run-length encoding)
constexpr const char *kTooLong = "E02";    // longer than kMaxPayload
constexpr const char *kMemory = "E03";     // the target could not read or write that memory
constexpr const char *kRegister = "E04";   // no such register, or it cannot be written
constexpr const char *kPoint = "E05";      // the target refused the breakpoint or watchpoint
}  // namespace reply

struct SessionOptions {
  /// qAttached's answer: true says "0" (started by us), so gdb's quit kills
  /// the run; false says "1", so quit detaches and the run goes on.
  bool quit_kills = true;
  /// While the target runs, the channel is looked at (for 0x03 and for the
  /// client going away) at most this often, in microseconds of host time.
  int poll_interval_us = 1000;
  /// Every packet, as its payload (run-length expanded): from the client
  /// (true) or to it. nullptr: none.
  std::function<void(bool from_client, std::string_view payload)> packet_log;
  /// Asked before each packet, about every 100 ms while waiting for one, and
  /// with each look at the channel while running: true ends the session
  /// (kQuit), with the core halted.
  std::function<bool()> quit;
};

/// What carries over from one client to the next.
struct SessionState {
  std::string last_fault;  // the last fault stop's description, until a reset
  bool exited = false;     // the run ended (a W reply went out), until a reset
  int exit_code = 0;
};

enum class SessionEnd {
  kDetached,      // D: the client left, the run goes on
  kKilled,        // k or vKill: the run ends
  kDisconnected,  // the client went away without D or k
  kQuit,          // options.quit said so
};

/// The XML target description sent as target.xml: the registers of
/// gdb_target.h in their numbering.
const std::string &targetDescriptionXml();

class RspSession {
 public:
  RspSession(GdbTarget &target, Channel &channel, SessionOptions options, SessionState *state);

  /// Serves the client until it detaches, kills, goes away or quit says so.
  /// Leaves no breakpoint or watchpoint of this client set in the target.
  /// An exited run (W reply) keeps the session open: gdb closes it.
  SessionEnd run();

 private:
  bool readEvents(int timeout_ms);
  bool stopRequested();
  void sendPacket(std::string_view payload);
  void sendOutput(std::string_view text);  // console output as O packets
  // Handles one packet; false when the session ends (*end says how).
  bool handle(const std::string &packet, SessionEnd *end);
  std::string handleQuery(const std::string &packet);
  std::string handleMonitor(const std::string &command);
  std::string readRegisters();
  std::string writeRegisters(std::string_view hex);
  std::string handlePoint(const std::string &packet);
  std::string handleVCont(const std::string &packet);
  // With a range (vCont;r): kStep again while the core stops in [first, second).
  std::string resume(ResumeMode mode, std::optional<std::pair<uint32_t, uint32_t>> range = std::nullopt);
  std::string stopReply(const Stop &stop);
  void removeAllPoints();

  GdbTarget &target_;
  Channel &channel_;
  SessionOptions options_;
  SessionState *state_;

  PacketReader reader_;
  std::deque<PacketEvent> pending_;
  std::string last_sent_;  // for a NAK in acknowledgement mode
  bool no_ack_ = false;
  bool swbreak_ = false;  // the client takes swbreak/hwbreak stop reasons
  bool hwbreak_ = false;
  Stop last_stop_;
  bool gone_ = false;
  bool quit_ = false;
  bool stop_flag_ = false;
  int64_t last_poll_ns_ = 0;
  std::set<std::tuple<int, uint32_t, uint32_t>> points_;  // (kind, address, length) set by this client
};

}  // namespace boardsim::gdb
