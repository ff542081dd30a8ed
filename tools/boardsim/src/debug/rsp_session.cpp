#include "rsp_session.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <vector>

namespace boardsim::gdb {

namespace {

constexpr int kWaitSliceMs = 100;    // how long one wait for a packet lasts before quit is asked
constexpr size_t kMaxPending = 256;  // events kept while the target runs (gdb sends none then)
constexpr uint32_t kThreadId = 1;    // the core, gdb's only thread

const char *const kCoreNames[] = {"r0", "r1",  "r2",  "r3",  "r4", "r5", "r6", "r7",  "r8",
                                  "r9", "r10", "r11", "r12", "sp", "lr", "pc", "xpsr"};
const char *const kSystemNames[] = {"msp", "psp", "primask", "basepri", "faultmask", "control"};

std::string buildDescription() {
  std::string x =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
      "<target version=\"1.0\">\n"
      "  <architecture>arm</architecture>\n"
      "  <feature name=\"org.gnu.gdb.arm.m-profile\">\n";
  for (int r = 0; r <= kRegXpsr; ++r) {
    const char *type = r == kRegSp ? "data_ptr" : r == kRegPc ? "code_ptr" : "uint32";
    x += "    <reg name=\"" + std::string(kCoreNames[r]) + "\" bitsize=\"32\" regnum=\"" + std::to_string(r) +
         "\" type=\"" + type + "\" group=\"general\"/>\n";
  }
  // msp and psp are what gdb unwinds exception frames with; the masks and
  // CONTROL ride along as extra registers gdb shows by name.
  x += "  </feature>\n  <feature name=\"org.gnu.gdb.arm.m-system\">\n";
  for (int r = kRegMsp; r <= kRegControl; ++r) {
    const char *type = r <= kRegPsp ? "data_ptr" : "uint32";
    x += "    <reg name=\"" + std::string(kSystemNames[r - kRegMsp]) + "\" bitsize=\"32\" regnum=\"" +
         std::to_string(r) + "\" type=\"" + type + "\" group=\"general\"/>\n";
  }
  x += "  </feature>\n  <feature name=\"org.gnu.gdb.arm.vfp\">\n";
  for (int r = kRegD0; r < kRegFpscr; ++r) {
    x += "    <reg name=\"d" + std::to_string(r - kRegD0) + "\" bitsize=\"64\" regnum=\"" + std::to_string(r) +
         "\" type=\"ieee_double\" group=\"float\"/>\n";
  }
  x += "    <reg name=\"fpscr\" bitsize=\"32\" regnum=\"" + std::to_string(kRegFpscr) +
       "\" type=\"int\" group=\"float\"/>\n  </feature>\n</target>\n";
  return x;
}

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "ADDR,LENGTH" with a 32-bit address and a length up to max_length; the
// rest after it in *rest.
bool parseAddressLength(std::string_view s, uint32_t *address, uint64_t *length, std::string_view *rest, char end,
                        uint64_t max_length) {
  const size_t comma = s.find(',');
  if (comma == std::string_view::npos) return false;
  const size_t stop = end ? s.find(end, comma + 1) : s.size();
  if (stop == std::string_view::npos) return false;
  const auto a = parseHexNumber(s.substr(0, comma), UINT32_MAX);
  const auto l = parseHexNumber(s.substr(comma + 1, stop - comma - 1), max_length);
  if (!a || !l) return false;
  *address = static_cast<uint32_t>(*a);
  *length = *l;
  *rest = end ? s.substr(stop + 1) : std::string_view{};
  return true;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// Whether a vCont thread id names the core: none, -1 (all), 0 (any), 1,
// or the multiprocess forms p1.1, p1.-1, p-1.-1.
bool threadMatches(std::string_view tid) {
  if (tid.empty()) return true;
  if (tid[0] == 'p') {
    const size_t dot = tid.find('.');
    if (dot == std::string_view::npos) return tid == "p1" || tid == "p-1";
    const std::string_view pid = tid.substr(1, dot - 1);
    if (pid != "1" && pid != "-1") return false;
    tid = tid.substr(dot + 1);
  }
  return tid == "-1" || tid == "0" || tid == "1";
}

}  // namespace

const std::string &targetDescriptionXml() {
  static const std::string xml = buildDescription();
  return xml;
}

RspSession::RspSession(GdbTarget &target, Channel &channel, SessionOptions options, SessionState *state)
    : target_(target), channel_(channel), options_(std::move(options)), state_(state) {
  last_stop_.kind = Stop::kStep;  // a client that attaches sees SIGTRAP
}

bool RspSession::readEvents(int timeout_ms) {
  uint8_t buf[4096];
  const long n = channel_.receive(buf, sizeof buf, timeout_ms);
  if (n < 0) {
    gone_ = true;
    return false;
  }
  PacketEvent event;
  for (long i = 0; i < n; ++i) {
    if (reader_.feed(buf[i], &event)) pending_.push_back(std::move(event));
  }
  return n > 0;
}

bool RspSession::stopRequested() {
  if (stop_flag_) return true;
  const int64_t now = nowNs();
  if (now - last_poll_ns_ < int64_t{options_.poll_interval_us} * 1000) return false;
  last_poll_ns_ = now;
  if (options_.quit && options_.quit()) {
    quit_ = true;
    return stop_flag_ = true;
  }
  uint8_t buf[512];
  const long n = channel_.receive(buf, sizeof buf, 0);
  if (n < 0) {
    gone_ = true;
    return stop_flag_ = true;
  }
  PacketEvent event;
  for (long i = 0; i < n; ++i) {
    if (!reader_.feed(buf[i], &event)) continue;
    if (event.kind == PacketEvent::kInterrupt) {
      stop_flag_ = true;
    } else if (event.kind != PacketEvent::kAck && pending_.size() < kMaxPending) {
      pending_.push_back(std::move(event));  // answered after the stop
    }
  }
  return stop_flag_;
}

void RspSession::sendPacket(std::string_view payload) {
  if (options_.packet_log) options_.packet_log(false, payload);
  last_sent_ = framePacket(payload);
  if (!channel_.send(last_sent_)) gone_ = true;
}

void RspSession::sendOutput(std::string_view text) {
  constexpr size_t kChunk = (kMaxPayload - 1) / 2;
  for (size_t at = 0; at < text.size(); at += kChunk) {
    sendPacket("O" + toHex(text.substr(at, kChunk)));
  }
}

SessionEnd RspSession::run() {
  SessionEnd end = SessionEnd::kDisconnected;
  while (true) {
    if (options_.quit && options_.quit()) {
      end = SessionEnd::kQuit;
      break;
    }
    if (pending_.empty()) {
      if (gone_) break;
      readEvents(kWaitSliceMs);  // may end in the middle of a packet: look again
      continue;
    }
    PacketEvent event = std::move(pending_.front());
    pending_.pop_front();
    bool go_on = true;
    switch (event.kind) {
      case PacketEvent::kAck:
      case PacketEvent::kInterrupt:  // the core is halted already: nothing to interrupt
        break;
      case PacketEvent::kNak:
        if (!no_ack_ && !last_sent_.empty() && !channel_.send(last_sent_)) gone_ = true;
        break;
      case PacketEvent::kBadChecksum:
        // Without acknowledgements there is no way to ask again: the packet
        // is dropped and gdb times out on it.
        if (!no_ack_ && !channel_.send("-")) gone_ = true;
        break;
      case PacketEvent::kTooLong:
      case PacketEvent::kMalformed:
        if (!no_ack_ && !channel_.send("+")) gone_ = true;
        sendPacket(event.kind == PacketEvent::kTooLong ? reply::kTooLong : reply::kMalformed);
        break;
      case PacketEvent::kPacket:
        if (options_.packet_log) options_.packet_log(true, event.payload);
        if (!no_ack_ && !channel_.send("+")) gone_ = true;
        go_on = handle(event.payload, &end);
        break;
    }
    if (quit_) {
      end = SessionEnd::kQuit;
      break;
    }
    if (!go_on) break;
  }
  removeAllPoints();
  return end;
}

void RspSession::removeAllPoints() {
  for (const auto &[kind, address, length] : points_) {
    target_.removePoint(static_cast<PointKind>(kind), address, length);
  }
  points_.clear();
}

bool RspSession::handle(const std::string &packet, SessionEnd *end) {
  if (packet.empty()) {
    sendPacket("");
    return true;
  }
  const std::string_view args = std::string_view(packet).substr(1);
  switch (packet[0]) {
    case '?': sendPacket(stopReply(last_stop_)); return true;
    case 'g': sendPacket(args.empty() ? readRegisters() : reply::kMalformed); return true;
    case 'G': sendPacket(writeRegisters(args)); return true;
    case 'p': {
      const auto reg = parseHexNumber(args, 0xFFFF);
      uint64_t value = 0;
      if (!reg) {
        sendPacket(reply::kMalformed);
      } else if (regSize(static_cast<int>(*reg)) == 0 || !target_.readRegister(static_cast<int>(*reg), &value)) {
        sendPacket(reply::kRegister);
      } else {
        sendPacket(toHexLittleEndian(value, regSize(static_cast<int>(*reg))));
      }
      return true;
    }
    case 'P': {
      const size_t eq = args.find('=');
      const auto reg = eq == std::string_view::npos ? std::nullopt : parseHexNumber(args.substr(0, eq), 0xFFFF);
      const size_t size = reg ? regSize(static_cast<int>(*reg)) : 0;
      if (!reg) {
        sendPacket(reply::kMalformed);
      } else if (size == 0) {
        sendPacket(reply::kRegister);
      } else {
        const auto value = fromHexLittleEndian(args.substr(eq + 1), size);
        if (!value) {
          sendPacket(reply::kMalformed);
        } else {
          sendPacket(target_.writeRegister(static_cast<int>(*reg), *value) ? "OK" : reply::kRegister);
        }
      }
      return true;
    }
    case 'm': {
      uint32_t address = 0;
      uint64_t length = 0;
      std::string_view rest;
      if (!parseAddressLength(args, &address, &length, &rest, 0, UINT32_MAX) || length == 0) {
        sendPacket(reply::kMalformed);
        return true;
      }
      // A reply holds two hex digits per byte: longer reads come back short,
      // as the protocol allows; gdb asks again for the rest.
      const size_t want = static_cast<size_t>(std::min<uint64_t>(length, kMaxPayload / 2));
      std::vector<uint8_t> bytes(want);
      const size_t got = std::min(want, target_.readMemory(address, bytes.data(), want));
      sendPacket(got == 0 ? std::string(reply::kMemory)
                          : toHex(std::string_view(reinterpret_cast<const char *>(bytes.data()), got)));
      return true;
    }
    case 'M':
    case 'X': {
      uint32_t address = 0;
      uint64_t length = 0;
      std::string_view rest;
      if (!parseAddressLength(args, &address, &length, &rest, ':', kMaxPayload)) {
        sendPacket(reply::kMalformed);
        return true;
      }
      const auto data = packet[0] == 'M' ? fromHex(rest) : unescapeBinary(rest);
      if (!data || data->size() != length) {
        sendPacket(reply::kMalformed);
      } else if (length == 0) {
        sendPacket("OK");  // gdb probes X support with an empty write
      } else {
        sendPacket(target_.writeMemory(address, reinterpret_cast<const uint8_t *>(data->data()), data->size())
                       ? "OK"
                       : reply::kMemory);
      }
      return true;
    }
    case 'Z':
    case 'z': sendPacket(handlePoint(packet)); return true;
    case 'c':
    case 's':
    case 'C':
    case 'S': {
      // c [ADDR], s [ADDR], C SIG[;ADDR], S SIG[;ADDR]: the signal is not
      // delivered (there are no signals on the board).
      std::string_view addr = args;
      if (packet[0] == 'C' || packet[0] == 'S') {
        const size_t semi = args.find(';');
        if (!parseHexNumber(args.substr(0, semi), 0xFF)) {
          sendPacket(reply::kMalformed);
          return true;
        }
        addr = semi == std::string_view::npos ? std::string_view{} : args.substr(semi + 1);
      }
      if (!addr.empty()) {
        const auto pc = parseHexNumber(addr, UINT32_MAX);
        if (!pc) {
          sendPacket(reply::kMalformed);
          return true;
        }
        target_.writeRegister(kRegPc, *pc);
      }
      const std::string stop = resume(packet[0] == 'c' || packet[0] == 'C' ? ResumeMode::kContinue : ResumeMode::kStep);
      if (gone_ || quit_) return false;
      sendPacket(stop);
      return true;
    }
    case 'D':
      sendPacket("OK");
      *end = SessionEnd::kDetached;
      return false;
    case 'k': *end = SessionEnd::kKilled; return false;
    case 'H':
      // Hg/Hc THREAD: the core is the only thread, whatever is named.
      sendPacket(args.empty() ? reply::kMalformed : "OK");
      return true;
    case 'T':
      // T THREAD: is it alive? Only the core is.
      sendPacket(args.empty() ? reply::kMalformed : threadMatches(args) && args != "-1" && args != "0" ? "OK" : "E01");
      return true;
    case 'q': sendPacket(handleQuery(packet)); return true;
    case 'Q':
      if (packet == "QStartNoAckMode") {
        sendPacket("OK");
        no_ack_ = true;
      } else {
        sendPacket("");
      }
      return true;
    case 'v':
      if (packet == "vCont?") {
        sendPacket("vCont;c;C;s;S;r");
      } else if (startsWith(packet, "vCont;")) {
        const std::string r = handleVCont(packet);
        if (gone_ || quit_) return false;
        sendPacket(r);
      } else if (startsWith(packet, "vKill")) {
        sendPacket("OK");
        *end = SessionEnd::kKilled;
        return false;
      } else {
        sendPacket("");  // vMustReplyEmpty and everything else not offered
      }
      return true;
    default: sendPacket(""); return true;
  }
}

std::string RspSession::readRegisters() {
  std::string out;
  for (int r = 0; r < kRegCount; ++r) {
    uint64_t value = 0;
    if (target_.readRegister(r, &value)) {
      out += toHexLittleEndian(value, regSize(r));
    } else {
      out.append(regSize(r) * 2, 'x');  // unavailable
    }
  }
  return out;
}

std::string RspSession::writeRegisters(std::string_view hex) {
  size_t total = 0;
  for (int r = 0; r < kRegCount; ++r) total += regSize(r) * 2;
  if (hex.size() != total) return reply::kMalformed;
  std::vector<uint64_t> values;
  size_t at = 0;
  for (int r = 0; r < kRegCount; ++r) {
    const auto v = fromHexLittleEndian(hex.substr(at, regSize(r) * 2), regSize(r));
    if (!v) return reply::kMalformed;
    values.push_back(*v);
    at += regSize(r) * 2;
  }
  // Only what differs from the values before this packet is written: sp,
  // msp and psp alias each other, and writing back an unchanged msp after a
  // new sp would undo the sp.
  std::vector<std::optional<uint64_t>> before(kRegCount);
  for (int r = 0; r < kRegCount; ++r) {
    uint64_t now = 0;
    if (target_.readRegister(r, &now)) before[static_cast<size_t>(r)] = now;
  }
  for (int r = 0; r < kRegCount; ++r) {
    const uint64_t v = values[static_cast<size_t>(r)];
    if (before[static_cast<size_t>(r)] == v) continue;
    if (!target_.writeRegister(r, v)) return reply::kRegister;
  }
  return "OK";
}

std::string RspSession::handlePoint(const std::string &packet) {
  // Z TYPE,ADDR,KIND[;cond...]: conditions are not offered, so ignored.
  const std::string_view args = std::string_view(packet).substr(1);
  const size_t comma = args.find(',');
  if (comma == std::string_view::npos) return reply::kMalformed;
  const auto type = parseHexNumber(args.substr(0, comma), 0xFF);
  uint32_t address = 0;
  uint64_t length = 0;
  std::string_view rest;
  std::string_view where = args.substr(comma + 1);
  where = where.substr(0, where.find(';'));
  if (!type || !parseAddressLength(where, &address, &length, &rest, 0, UINT32_MAX)) return reply::kMalformed;
  if (*type > 4) return "";  // a kind the protocol may add later: unsupported
  if (length == 0 || uint64_t{address} + length - 1 > UINT32_MAX) return reply::kMalformed;
  const auto kind = static_cast<PointKind>(*type);
  const auto key = std::make_tuple(static_cast<int>(*type), address, static_cast<uint32_t>(length));
  if (packet[0] == 'Z') {
    if (!target_.insertPoint(kind, address, static_cast<uint32_t>(length))) return reply::kPoint;
    points_.insert(key);
  } else {
    if (!target_.removePoint(kind, address, static_cast<uint32_t>(length))) return reply::kPoint;
    points_.erase(key);
  }
  return "OK";
}

std::string RspSession::handleVCont(const std::string &packet) {
  // vCont;ACTION[:TID];...: the leftmost action that names the core applies.
  std::string_view rest = std::string_view(packet).substr(6);
  while (true) {
    const size_t semi = rest.find(';');
    const std::string_view item = rest.substr(0, semi);
    const size_t colon = item.find(':');
    const std::string_view action = item.substr(0, colon);
    const std::string_view tid = colon == std::string_view::npos ? std::string_view{} : item.substr(colon + 1);
    if (action.empty()) return reply::kMalformed;
    // rSTART,END: range stepping.
    std::optional<std::pair<uint32_t, uint32_t>> range;
    if (action[0] == 'r') {
      uint32_t start = 0;
      uint64_t end = 0;
      std::string_view none;
      if (!parseAddressLength(action.substr(1), &start, &end, &none, 0, UINT32_MAX) || end < start)
        return reply::kMalformed;
      range.emplace(start, static_cast<uint32_t>(end));
    }
    const bool valid = action == "c" || action == "s" || range ||
                       ((action[0] == 'C' || action[0] == 'S') && parseHexNumber(action.substr(1), 0xFF));
    if (!valid) return reply::kMalformed;  // t is not offered
    if (colon != std::string_view::npos && tid.empty()) return reply::kMalformed;
    if (threadMatches(tid)) {
      return resume(action[0] == 'c' || action[0] == 'C' ? ResumeMode::kContinue : ResumeMode::kStep, range);
    }
    if (semi == std::string_view::npos) return reply::kMalformed;  // nothing for the core
    rest = rest.substr(semi + 1);
  }
}

std::string RspSession::resume(ResumeMode mode, std::optional<std::pair<uint32_t, uint32_t>> range) {
  stop_flag_ = false;
  last_poll_ns_ = 0;
  // An interrupt that came in with the resume packet (read in the same
  // chunk, queued behind it) is for this run.
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->kind == PacketEvent::kInterrupt) {
      pending_.erase(it);
      stop_flag_ = true;
      break;
    }
  }
  const StopRequested requested = [this] { return stopRequested(); };
  Stop stop = target_.resume(mode, requested);
  // Range stepping: on while each step ends inside the range, here rather
  // than by a packet round trip per instruction (a line of a loop that
  // waits for a flag is thousands of them).
  while (range && stop.kind == Stop::kStep) {
    uint64_t pc = 0;
    if (!target_.readRegister(kRegPc, &pc) || pc < range->first || pc >= range->second) break;
    if (stopRequested()) {
      stop = Stop(Stop::kInterrupted);
      break;
    }
    stop = target_.resume(ResumeMode::kStep, requested);
  }
  stop_flag_ = false;
  last_stop_ = stop;
  if (stop.kind == Stop::kExited) {
    state_->exited = true;
    state_->exit_code = stop.exit_code;
  }
  if (stop.kind == Stop::kFault) {
    state_->last_fault = stop.description;
    if (!gone_ && !stop.description.empty()) sendOutput("fault: " + stop.description + "\n");
  }
  return stopReply(stop);
}

std::string RspSession::stopReply(const Stop &stop) {
  char buf[32];
  if (stop.kind == Stop::kExited) {
    std::snprintf(buf, sizeof buf, "W%02x", stop.exit_code & 0xFF);
    return buf;
  }
  int signal = 5;  // SIGTRAP
  std::string reason;
  switch (stop.kind) {
    case Stop::kInterrupted:
      signal = 2;  // SIGINT
      break;
    case Stop::kFault:
      signal = 11;  // SIGSEGV
      break;
    case Stop::kWatchpoint:
      std::snprintf(buf, sizeof buf, "%s:%08" PRIx32 ";",
                    stop.watch == PointKind::kRead     ? "rwatch"
                    : stop.watch == PointKind::kAccess ? "awatch"
                                                       : "watch",
                    stop.data_address);
      reason = buf;
      break;
    case Stop::kBreakpoint: {
      uint64_t pc = 0;
      target_.readRegister(kRegPc, &pc);
      bool sw = false;
      bool hw = false;
      for (const auto &[kind, address, length] : points_) {
        if (address != pc) continue;
        sw = sw || kind == static_cast<int>(PointKind::kSoftware);
        hw = hw || kind == static_cast<int>(PointKind::kHardware);
      }
      if (sw && swbreak_) {
        reason = "swbreak:;";
      } else if (hw && hwbreak_) {
        reason = "hwbreak:;";
      }
      break;
    }
    default: break;
  }
  std::snprintf(buf, sizeof buf, "T%02x", signal);
  std::string out = buf + reason + "thread:" + std::to_string(kThreadId) + ";";
  // The registers gdb needs first at every stop, so it asks for no more
  // before showing where the core is.
  for (int r : {kRegSp, kRegLr, kRegPc}) {
    uint64_t value = 0;
    if (!target_.readRegister(r, &value)) continue;
    std::snprintf(buf, sizeof buf, "%02x:", r);
    out += buf + toHexLittleEndian(value, regSize(r)) + ";";
  }
  return out;
}

std::string RspSession::handleQuery(const std::string &packet) {
  if (startsWith(packet, "qSupported")) {
    // The client's features follow "qSupported:" as name+ / name- / name=v.
    std::string_view features = std::string_view(packet).substr(10);
    if (!features.empty() && features[0] == ':') features.remove_prefix(1);
    swbreak_ = hwbreak_ = false;
    while (!features.empty()) {
      const size_t semi = features.find(';');
      const std::string_view f = features.substr(0, semi);
      swbreak_ = swbreak_ || f == "swbreak+";
      hwbreak_ = hwbreak_ || f == "hwbreak+";
      if (semi == std::string_view::npos) break;
      features.remove_prefix(semi + 1);
    }
    char size[16];
    std::snprintf(size, sizeof size, "%zx", kMaxPayload);
    std::string r = std::string("PacketSize=") + size + ";qXfer:features:read+;QStartNoAckMode+;vContSupported+";
    if (swbreak_) r += ";swbreak+";
    if (hwbreak_) r += ";hwbreak+";
    return r;
  }
  if (startsWith(packet, "qXfer:features:read:")) {
    const std::string_view rest = std::string_view(packet).substr(20);
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return "E00";
    uint32_t offset = 0;
    uint64_t length = 0;
    std::string_view tail;
    if (rest.substr(0, colon) != "target.xml" ||
        !parseAddressLength(rest.substr(colon + 1), &offset, &length, &tail, 0, UINT32_MAX)) {
      return "E00";
    }
    const std::string &xml = targetDescriptionXml();
    if (offset >= xml.size()) return "l";
    // Half the packet size of raw text escapes to at most the packet size.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, (kMaxPayload - 1) / 2));
    const std::string_view chunk = std::string_view(xml).substr(offset, n);
    return (offset + chunk.size() >= xml.size() ? "l" : "m") + escapeBinary(chunk);
  }
  if (packet == "qAttached" || startsWith(packet, "qAttached:")) return options_.quit_kills ? "0" : "1";
  if (packet == "qC") return "QC" + std::to_string(kThreadId);
  if (packet == "qfThreadInfo") return "m" + std::to_string(kThreadId);
  if (packet == "qsThreadInfo") return "l";
  if (startsWith(packet, "qThreadExtraInfo,")) return toHex("Cortex-M4 core");
  if (startsWith(packet, "qSymbol:")) return "OK";  // no symbols wanted
  if (startsWith(packet, "qRcmd,")) {
    const auto command = fromHex(std::string_view(packet).substr(6));
    if (!command) return reply::kMalformed;
    sendOutput(handleMonitor(trim(*command)));
    return "OK";
  }
  return "";
}

std::string RspSession::handleMonitor(const std::string &command) {
  char buf[160];
  if (command == "help" || command.empty()) {
    return "monitor commands:\n"
           "  help              this list\n"
           "  reset [halt|run]  reset the board (time 0); the core halts at the reset handler\n"
           "  time              simulated time since reset, and cycles\n"
           "  fault             the last fault stop, named\n" +
           target_.monitorHelp();
  }
  if (command == "reset" || command == "reset halt" || command == "reset run") {
    target_.reset(command == "reset halt");
    state_->last_fault.clear();
    state_->exited = false;
    last_stop_ = Stop{};
    last_stop_.kind = Stop::kStep;
    uint64_t pc = 0;
    target_.readRegister(kRegPc, &pc);
    // gdb keeps the registers it read before; it cannot be told from here.
    std::snprintf(buf, sizeof buf, "reset: core at 0x%08" PRIx64 ", time 0\n", pc);
    return buf + std::string("(gdb still shows the old registers: maintenance flush register-cache)\n");
  }
  if (command == "time") {
    const TargetTime t = target_.time();
    std::snprintf(buf, sizeof buf, "time: %" PRIu64 ".%09" PRIu64 " ms, %" PRIu64 " cycles, core at %" PRIu32 " Hz\n",
                  t.picoseconds / 1000000000u, t.picoseconds % 1000000000u, t.cycles, t.core_hz);
    return buf;
  }
  if (command == "fault") {
    return state_->last_fault.empty() ? "no fault since the last reset\n" : "fault: " + state_->last_fault + "\n";
  }
  std::string output;
  if (target_.monitor(command, &output)) return output;
  return "unknown monitor command '" + command + "'; 'monitor help' lists them\n";
}

}  // namespace boardsim::gdb
