#include "board_target.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace boardsim::gdb {

namespace {

using SR = Board::SpecialReg;

// Register numbers 16..22 and 39 of the target description -> the board's.
std::optional<SR> specialFor(int reg) {
  switch (reg) {
    case kRegXpsr: return SR::Xpsr;
    case kRegMsp: return SR::Msp;
    case kRegPsp: return SR::Psp;
    case kRegPrimask: return SR::Primask;
    case kRegBasepri: return SR::Basepri;
    case kRegFaultmask: return SR::Faultmask;
    case kRegControl: return SR::Control;
    case kRegFpscr: return SR::Fpscr;
    default: return std::nullopt;
  }
}

}  // namespace

BoardTarget::BoardTarget(Board &board, RunEnd end, std::function<int(const RunResult &)> exit_status,
                         std::function<void()> after_slice)
    : board_(board), end_(end), exit_status_(std::move(exit_status)), after_slice_(std::move(after_slice)) {
  applyBreakpoints();
}

bool BoardTarget::readRegister(int reg, uint64_t *value) {
  if (reg >= kRegR0 && reg <= kRegPc) {
    *value = board_.reg(reg);
  } else if (reg >= kRegD0 && reg < kRegFpscr) {
    *value = board_.fpReg(reg - kRegD0);
  } else if (const auto sr = specialFor(reg)) {
    *value = board_.specialReg(*sr);
  } else {
    return false;
  }
  return true;
}

bool BoardTarget::writeRegister(int reg, uint64_t value) {
  const auto v = static_cast<uint32_t>(value);
  if (reg >= kRegR0 && reg <= kRegPc) {
    if (reg == kRegPc) stopped_pc_.reset();  // a new place: a breakpoint there counts
    return board_.setReg(reg, v);
  }
  if (reg >= kRegD0 && reg < kRegFpscr) return board_.setFpReg(reg - kRegD0, value);
  if (const auto sr = specialFor(reg)) return board_.setSpecialReg(*sr, v);
  return false;
}

size_t BoardTarget::readMemory(uint32_t address, uint8_t *out, size_t length) {
  return board_.debugRead(address, out, length);
}

bool BoardTarget::writeMemory(uint32_t address, const uint8_t *data, size_t length) {
  return board_.debugWrite(address, data, length);
}

void BoardTarget::applyBreakpoints() {
  std::vector<uint32_t> all(breakpoints_.begin(), breakpoints_.end());
  // The run's own end at a function is one more exit.
  if (end_.until_address) all.push_back(*end_.until_address);
  board_.setBreakpoints(std::move(all));
}

bool BoardTarget::insertPoint(PointKind kind, uint32_t address, uint32_t length) {
  if (kind == PointKind::kSoftware || kind == PointKind::kHardware) {
    address &= ~1u;
    if (breakpoints_.count(address)) return true;  // set already (gdb re-inserts after a reset)
    uint8_t probe = 0;
    if (breakpoints_.size() >= kMaxBreakpoints || board_.debugRead(address, &probe, 1) != 1) return false;
    breakpoints_.insert(address);
    applyBreakpoints();
    return true;
  }
  const WatchKey key{kind, address, length};
  if (watches_.count(key)) return true;
  const bool write = kind == PointKind::kWrite || kind == PointKind::kAccess;
  const bool read = kind == PointKind::kRead || kind == PointKind::kAccess;
  const auto id = board_.addWatch(address, length, write, read);
  if (!id) return false;
  watches_[key] = *id;
  return true;
}

bool BoardTarget::removePoint(PointKind kind, uint32_t address, uint32_t length) {
  if (kind == PointKind::kSoftware || kind == PointKind::kHardware) {
    breakpoints_.erase(address & ~1u);
    applyBreakpoints();
    return true;
  }
  const auto it = watches_.find(WatchKey{kind, address, length});
  if (it == watches_.end()) return true;
  board_.removeWatch(it->second);
  watches_.erase(it);
  return true;
}

Stop BoardTarget::finishRun(const RunResult &result) {
  exited_ = true;
  end_result_ = result;
  exit_code_ = exit_status_ ? exit_status_(result) : 0;
  Stop s(Stop::kExited);
  s.exit_code = exit_code_;
  return s;
}

Stop BoardTarget::stopFor(const RunResult &result, bool step) {
  const Board::DebugStop &d = board_.debugStop();
  switch (result.reason) {
    case StopReason::AddressReached:
      if (d.watch) {
        Stop s(Stop::kWatchpoint);
        s.data_address = d.data_address;
        s.watch = PointKind::kWrite;
        for (const auto &[key, id] : watches_)
          if (id == d.watch_id) s.watch = key.kind;
        return s;
      }
      if (end_.until_address && board_.reg(15) == *end_.until_address) return finishRun(result);
      // A step that ends on a breakpoint reports it, so a range step stops there.
      return Stop(Stop::kBreakpoint);
    case StopReason::CycleLimit:
      if (board_.timePs() >= end_.until_ps || !result.detail.empty()) return finishRun(result);
      return Stop(step ? Stop::kStep : Stop::kInterrupted);
    case StopReason::BytesReached:
    case StopReason::Exited:
    case StopReason::Returned: return finishRun(result);
    case StopReason::HandlerLoop:
    case StopReason::Lockup:
    case StopReason::Error: {
      Stop s(Stop::kFault);
      s.description = describeStop(result);
      last_fault_ = s.description;
      return s;
    }
  }
  return Stop(Stop::kInterrupted);
}

Stop BoardTarget::resume(ResumeMode mode, const StopRequested &stop_requested) {
  if (exited_) {
    Stop s(Stop::kExited);
    s.exit_code = exit_code_;
    return s;
  }
  const uint32_t pc = board_.reg(15);
  const bool step_off = stopped_pc_ && *stopped_pc_ == pc;
  Stop stop;
  if (mode == ResumeMode::kStep) {
    const RunResult r = board_.debugStep(false);
    if (after_slice_) after_slice_();
    stop = stopFor(r, true);
  } else {
    bool first = true;
    while (true) {
      if (stop_requested && stop_requested()) {
        stop = Stop(Stop::kInterrupted);
        break;
      }
      // Without a client a handler loop ends the run only as it would
      // without the server (--keep-running).
      const RunResult r = board_.debugRun(kSliceCycles, end_.until_ps, first && step_off, end_.until_bytes_port,
                                          end_.until_bytes, mode != ResumeMode::kFree);
      first = false;
      if (after_slice_) after_slice_();
      // Without a client a fault ends the run as it would without a
      // debugger.
      if (mode == ResumeMode::kFree &&
          (r.reason == StopReason::HandlerLoop || r.reason == StopReason::Lockup || r.reason == StopReason::Error)) {
        stop = finishRun(r);
        break;
      }
      stop = stopFor(r, false);
      if (stop.kind == Stop::kInterrupted && r.reason == StopReason::CycleLimit) continue;  // a slice ended
      break;
    }
  }
  stopped_pc_ = board_.reg(15);
  return stop;
}

void BoardTarget::reset(bool halt) {
  (void)halt;  // all-stop: the core runs only inside resume()
  board_.reset();
  exited_ = false;
  end_result_ = RunResult{};
  last_fault_.clear();
  stopped_pc_.reset();
}

TargetTime BoardTarget::time() {
  TargetTime t;
  t.picoseconds = board_.timePs();
  t.cycles = board_.cycles();
  t.core_hz = board_.coreHz();
  return t;
}

bool BoardTarget::monitor(const std::string &command, std::string *output) {
  if (command == "exceptions") {
    char buf[96];
    std::string out = "active exceptions:";
    const std::vector<int> active = board_.activeExceptions();
    if (active.empty()) out += " none (thread mode)";
    for (int e : active) {
      std::snprintf(buf, sizeof buf, " %d", e);
      out += buf;
    }
    *output = out + "\n";
    return true;
  }
  return false;
}

std::string BoardTarget::monitorHelp() { return "  exceptions        the active exceptions, outermost first\n"; }

}  // namespace boardsim::gdb
