// The run loop that interleaves emulation slices with the chip's models and
// the outside world.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/impl.h"

namespace boardsim {

// ------------------------------------------------------------------ run loop

void Board::Impl::collectOutputs() {
  for (int i = 0; i < kUartCount; ++i) {
    for (UartByte b : tx_pending[i]) {
      b.time_ps = time.psAt(b.cycle);
      b.end_ps = time.psAt(b.cycle + b.frame_cycles);
      ++uart_sent[i];
      keepBounded(uart_tx[i], &uart_tx_full[i], b, "serial output log");
      if (on_uart) on_uart(i + 1, b);
    }
    tx_pending[i].clear();
  }
  for (PinChange c : pins_pending) {
    c.time_ps = time.psAt(c.cycle);
    keepBounded(pin_log, &pin_log_full, c, "pin change log");
    if (on_pin) on_pin(c);
  }
  pins_pending.clear();
  for (AnalogChange c : analog_pending) {
    c.time_ps = time.psAt(c.cycle);
    keepBounded(analog_log, &analog_log_full, c, "analog change log");
    if (on_analog) on_analog(c);
  }
  analog_pending.clear();
}

namespace {
std::string resetText(ResetCause cause) {
  switch (cause) {
    case ResetCause::Software: return "system reset requested through AIRCR";
    case ResetCause::IndependentWatchdog: return "system reset by the independent watchdog (IWDG)";
    case ResetCause::WindowWatchdog: return "system reset by the window watchdog (WWDG)";
    case ResetCause::Pin: return "system reset by the reset button (NRST)";
    case ResetCause::StandbyWakeup: return "wake-up from standby: the chip restarts";
    case ResetCause::PowerCycle: return "power cycle: the chip powers on again";
    case ResetCause::PowerOn: break;
  }
  return "power-on reset";
}
}  // namespace

void Board::Impl::processDue() {
  // Outside events reach the chip at their own cycles (the slice stopped at
  // the first instruction boundary at or after the earliest), in time order
  // with the chip's own events.
  const uint64_t t = cycles;
  outside.deliver(t, time, chip);
  chip.advance(t);
  if (reset_pending) {
    warn(resetText(reset_cause));
    resetChip(false);
  }
  collectOutputs();
}

uint64_t Board::Impl::eventDeadline() const { return std::min(chip.nextEvent(), outside.next(time, cycles)); }

uint64_t Board::Impl::deadline(const Goal &g) const {
  uint64_t d = std::min(g.max_cycle, eventDeadline());
  if (g.until_ps != kNever) d = std::min(d, time.cycleAtPs(g.until_ps, cycles));
  return d;
}

Board::Impl::Hint Board::Impl::hintBefore(uint32_t pc, uint32_t from) const {
  // Walk the block's instructions: is the one ending at pc a hint the
  // engine stops after (WFE, YIELD; 16 or 32 bits)?
  for (uint32_t a = from; a < pc;) {
    const uint16_t hw = codeHalf(a);
    const uint32_t len = is32Bit(hw) ? 4u : 2u;
    if (a + len == pc) {
      const int op = hintOp(hw, len == 4 ? codeHalf(a + 2) : 0);
      if (op == 2) return Hint::Wfe;
      if (op == 1) return Hint::Yield;
      return Hint::None;
    }
    a += len;
  }
  return Hint::None;
}

Board::Impl::Stopped Board::Impl::settleSlice(const StopCause &cause, uc_err *err) {
  restoreRefused();
  Stopped st;
  st.pc = r(UC_ARM_REG_PC);
  st.from = block_valid ? block_addr : st.pc;
  st.data_fault = *err == UC_ERR_READ_UNMAPPED || *err == UC_ERR_WRITE_UNMAPPED || *err == UC_ERR_READ_PROT ||
                  *err == UC_ERR_WRITE_PROT || *err == UC_ERR_READ_UNALIGNED || *err == UC_ERR_WRITE_UNALIGNED;
  const auto *bad = std::get_if<stop::BadAccess>(&cause);
  const auto *check = std::get_if<stop::AccessCheck>(&cause);
  if (bad) {
    st.bad_access = true;
    st.bad_address = bad->address;
  }
  if (st.data_fault && (bad || check) && block_valid) {
    // The PC the engine leaves is its block's start or older (a chained
    // jump): the block the hook saw last is the one that faulted.
    st.pc = faultingInstruction(block_addr, bad ? bad->address : check->address);
    w(UC_ARM_REG_PC, st.pc);
  }
  if (const auto *watch = std::get_if<stop::Watch>(&cause)) {
    // The refused access: the core is before its instruction, the ones
    // before it in the block have run.
    if (watch->pc != 0 && (*err == UC_ERR_READ_PROT || *err == UC_ERR_WRITE_PROT)) {
      st.pc = watch->pc;
      w(UC_ARM_REG_PC, st.pc);
      *err = UC_ERR_OK;
    }
  }
  // The engine halts after a WFI at the end of its block.
  st.after_wfi = *err == UC_ERR_OK && std::holds_alternative<std::monostate>(cause) && block_valid &&
                 st.pc == block_end && cold_blocks[blockRecord(block_addr, block_end - block_addr)].last == Hint::Wfi;
  if (block_valid && st.pc >= block_addr && st.pc < block_end) {
    // Stopped inside the block: its instructions from pc on did not run.
    cycles -= std::min<uint64_t>(cycles - block_start_cycle, cyclesFrom(block_addr, block_end, st.pc));
    instructions -= countInstructions(st.pc, block_end);
    fall_through = st.pc;
    if (observer) observer->stoppedInside(block_addr, st.pc);
  }
  block_valid = false;
  return st;
}

StopCause Board::Impl::dispatchStop(StopCause cause, uc_err err) {
  const Stopped st = settleSlice(cause, &err);
  const uint32_t pc = st.pc;
  if (const auto *f = std::get_if<stop::MpuFetch>(&cause)) {
    w(UC_ARM_REG_PC, f->pc);
    raiseFault(kMemManage, cfsr::IACCVIOL, f->pc, "instruction fetch the MPU does not allow at " + hexWord(f->pc));
    return {};
  }
  if (const auto *check = std::get_if<stop::AccessCheck>(&cause); check && st.data_fault) {
    if (check->unaligned) {
      raiseFault(kUsageFault, cfsr::UNALIGNED, pc, "unaligned access to " + hexWord(check->address));
    } else {
      nvic.setMemManageAddress(check->address);
      raiseFault(kMemManage, cfsr::DACCVIOL | cfsr::MMARVALID, pc,
                 "access the MPU does not allow to " + hexWord(check->address));
    }
    return {};
  }
  if (const auto *t = std::get_if<stop::Trap>(&cause)) {
    raiseFault(kUsageFault, t->cfsr, t->pc, t->cfsr == cfsr::DIVBYZERO ? "division by zero" : "unaligned access");
    return {};
  }
  if (std::holds_alternative<stop::FpInstruction>(cause)) {
    // At the block's first instruction, an FP one the exception model
    // looks at first.
    bool nocp = false;
    if (fpAttention(&nocp)) {
      if (nocp) {
        raiseFault(kUsageFault, cfsr::NOCP, pc, "floating-point instruction with CPACR denying the FPU");
        return {};
      }
      fpBeforeInstruction();
      if (fp_step_clears_fpca) fp_step_at = pc;
    }
    return {};
  }
  if (fp_step_clears_fpca && fp_step_at != 0 && pc != fp_step_at) {
    // The FP instruction ran alone with FPCA set for it: clear it again.
    fp_step_at = 0;
    fpAfterSingleStep();
  }
  if (const auto *x = std::get_if<stop::CoreException>(&cause)) return coreException(x->number, pc);
  if (const auto *l = std::get_if<stop::SelfLoop>(&cause)) self_loop_pc = l->pc;
  engineStopped(err, st);
  return cause;
}

void Board::Impl::engineStopped(uc_err err, const Stopped &st) {
  const uint32_t pc = st.pc;
  switch (err) {
    case UC_ERR_OK:
      if (st.after_wfi) sleepAfter(Hint::Wfi);
      break;
    case UC_ERR_EXCEPTION: raiseFault(kUsageFault, cfsr::INVSTATE, pc, "exception from the core"); break;
    case UC_ERR_INSN_INVALID: {
      // The engine stops on WFE and YIELD as on an undefined instruction,
      // but after them. YIELD is a NOP on this core.
      const Hint h = hintBefore(pc, st.from);
      if (h == Hint::Wfe) sleepAfter(h);
      if (h != Hint::None) break;
      raiseFault(kUsageFault, cfsr::UNDEFINSTR, pc, "undefined instruction");
      break;
    }
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT: {
      const uint32_t at = st.bad_access ? st.bad_address : pc;
      if ((at >> 8) == 0xFFFFFFu && nvic.activeCount() != 0) {
        exceptionReturn(at | 1u);
      } else {
        w(UC_ARM_REG_PC, at & ~1u);
        raiseFault(kBusFault, cfsr::IBUSERR, at, "instruction fetch from " + hexWord(at));
      }
      break;
    }
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
      raiseFault(kUsageFault, cfsr::UNALIGNED, pc, "unaligned access to " + hexWord(st.bad_address));
      break;
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT:
      // A store into flash goes to the flash interface, never a bus fault.
      if (err == UC_ERR_WRITE_PROT && st.bad_access && flashStore(pc, st.bad_address)) break;
      nvic.setBusFaultAddress(st.bad_address);
      raiseFault(kBusFault, cfsr::PRECISERR | cfsr::BFARVALID, pc,
                 std::string(err == UC_ERR_WRITE_UNMAPPED || err == UC_ERR_WRITE_PROT ? "write to " : "read from ") +
                     hexWord(st.bad_address) + " (" + chip.describe(st.bad_address) + ")");
      break;
    default:
      lockup = true;
      fault_detail = std::string("engine error: ") + uc_strerror(err) + " at " + hexWord(pc);
      break;
  }
}

StopCause Board::Impl::coreException(int number, uint32_t pc) {
  switch (number) {
    case kExcpExceptionExit: exceptionReturn(pc | 1u); return {};
    case kExcpSwi:
      // SVC is synchronous: taken now, or HardFault when it cannot preempt.
      if (nvic.priority(kSvCall) < executionPriority(true)) {
        enterException(kSvCall, pc, false);
      } else {
        nvic.recordHardFault(hfsr::FORCED);
        raiseFault(kHardFault, 0, pc, "SVC at a priority that cannot take it");
      }
      return {};
    case kExcpBkpt:
      if (opt.semihosting && codeHalf(pc) == kBkptSemihosting) return semihostingCall(pc);
      nvic.recordHardFault(hfsr::DEBUGEVT);
      raiseFault(kHardFault, 0, pc, "BKPT without a debugger");
      return {};
    default:
      raiseFault(kUsageFault, number == kExcpInvstate ? cfsr::INVSTATE : cfsr::UNDEFINSTR, pc,
                 "exception " + std::to_string(number) + " from the core");
      return {};
  }
}

StopCause Board::Impl::emulateSlice(uint32_t pc, uint64_t until) {
  div0_trap = scs.ccr() & ccr_bits::DIV_0_TRP;
  mpu_context_known = false;
  updateAccessChecks();
  updatePrivilegeHooks();
  run_deadline = until;
  in_run = true;
  // Stops inside a block use the engine's exit addresses, which it checks
  // when it translates code: translations made before an exit was set are
  // dropped around it. Code hooks and counted runs are not used: with one
  // installed, a stop requested at a block start still lets the block's
  // first instruction run and then restarts the block, and installing one
  // flushes every translation.
  std::vector<uint64_t> exits;
  fp_limited_block = fp_stop_addr ? pc : 0;
  if (fp_stop_addr) exits.push_back(fp_stop_addr);
  fp_stop_addr = 0;
  bool target_exit = false;
  if (fp_step_at == pc) {
    // One instruction alone: stop after it.
    exits.push_back(pc + 4);
    fp_limited_block = pc;
  }
  // An exception taken before this slice moved the PC: the instruction to
  // step off comes later, after the return.
  if (step_off_target && pc != step_off_pc) step_off_target = false;
  const bool stepping_off = step_off_target;
  if (step_off_target) {
    // Step over the target under the PC: stop after its instruction, or
    // at the next block if it branches.
    exits.push_back(pc + (is32Bit(codeHalf(pc)) ? 4u : 2u));
    run_deadline = std::min(run_deadline, cycles + 1);
    step_off_target = false;
  } else if (target_addr != 0xFFFFFFFFu) {
    exits.push_back(target_addr);
    target_exit = true;
  }
  for (uint64_t e : exits) uc_ctl_remove_cache(uc, e, e + 2);
  // The debugger's breakpoints stay exits from slice to slice: their
  // translations are dropped when the set changes, not here.
  std::vector<uint64_t> all_exits = exits;
  if (debug.active) debugSliceExits(pc, stepping_off, &all_exits);
  if (!all_exits.empty()) uc_ctl_set_exits(uc, all_exits.data(), all_exits.size());
  // A slice that starts where the block hook stopped the last one goes on
  // from there (a branch to it still pays its refill); one that starts
  // where the exception model or the simulator put the PC pays none here.
  if (resume_at != pc) fall_through = pc;
  resume_at = kNoAddress;
  ++slices;
  precise_event = all_exits.empty() && !debug.active && eventDeadline() == until ? until : kNever;
  stop_ = {};
  uc_err err = uc_emu_start(uc, pc | 1u, 0, 0, 0);
  StopCause cause = std::exchange(stop_, {});
  endPreciseStop();
  in_run = false;
  fp_limited_block = 0;
  // Stopped by the block hook before a block ran: the core is at that
  // block's start, whatever PC the engine kept (after a chained jump it can
  // be the start of the block that jumped there).
  if (const std::optional<uint32_t> before = blockStart(cause); before && err == UC_ERR_OK) {
    w(UC_ARM_REG_PC, *before);
    resume_at = *before;
  }
  const uint32_t stop_pc = r(UC_ARM_REG_PC);
  const bool at_exit = err == UC_ERR_OK && std::holds_alternative<std::monostate>(cause) && stop_pc == target_addr;
  if (!all_exits.empty()) uc_ctl_set_exits(uc, nullptr, 0);
  for (uint64_t e : exits) uc_ctl_remove_cache(uc, e, e + 2);
  if (debug.active) debugAfterSlice(pc, err, cause);
  if (target_exit && at_exit) {
    cause = stop::TargetReached{target_addr};
    // The engine stopped before the block hook saw the target.
    if (!spans.empty()) spansAtBlock(target_addr);
  }
  return dispatchStop(std::move(cause), err);
}

std::optional<uint32_t> Board::Impl::blockStart(const StopCause &cause) {
  if (const auto *c = std::get_if<stop::BeforeBlock>(&cause)) return c->pc;
  if (const auto *c = std::get_if<stop::SelfLoop>(&cause)) return c->pc;
  if (const auto *c = std::get_if<stop::TargetReached>(&cause)) return c->pc;
  if (const auto *c = std::get_if<stop::MpuFetch>(&cause)) return c->pc;
  if (const auto *c = std::get_if<stop::FpInstruction>(&cause)) return c->pc;
  if (std::holds_alternative<stop::CallReturned>(cause)) return kCallReturn;
  return std::nullopt;
}

namespace {

// The target's memory for semihosting: as the core sees it; code the call
// writes into SRAM is dropped from the engine's translations.
class EngineMemory : public SemihostingMemory {
 public:
  explicit EngineMemory(uc_engine *uc) : uc_(uc) {}
  bool read(uint32_t address, void *out, size_t length) override {
    return uc_mem_read(uc_, address, out, length) == UC_ERR_OK;
  }
  bool write(uint32_t address, const void *data, size_t length) override {
    if (uc_mem_write(uc_, address, data, length) != UC_ERR_OK) return false;
    if (address >= kSramBase && address - kSramBase < kSramSize) uc_ctl_remove_cache(uc_, address, address + length);
    return true;
  }

 private:
  uc_engine *uc_;
};

}  // namespace

StopCause Board::Impl::semihostingCall(uint32_t pc) {
  EngineMemory memory(uc);
  const SemihostingResult res =
      semihosting.call(r(UC_ARM_REG_R0), r(UC_ARM_REG_R1), memory, time.psAt(cycles) / 1000000u);
  w(UC_ARM_REG_R0, res.r0);
  w(UC_ARM_REG_PC, pc + 2);  // past the BKPT
  if (res.write_error) return stop::SemihostingError{"the semihosting console could not be written"};
  if (res.exit) return stop::SemihostingExit{res.exit_status};
  return {};
}

RunResult Board::Impl::errorResult(const std::string &why) {
  RunResult r;
  r.reason = StopReason::Error;
  r.exception = nvic.current();
  r.detail = why;
  last_error = why;
  return r;
}

std::optional<StopReason> Board::Impl::runEnds(const Goal &g, const StopCause &last, RunResult *result) {
  if (lockup) {
    result->detail = fault_detail;
    return StopReason::Lockup;
  }
  if (g.call && std::holds_alternative<stop::CallReturned>(last)) return StopReason::Returned;
  if (const auto *x = std::get_if<stop::SemihostingExit>(&last)) {
    result->exit_code = x->code;
    return StopReason::Exited;
  }
  if (const auto *x = std::get_if<stop::SemihostingError>(&last)) {
    *result = errorResult(x->why);
    return StopReason::Error;
  }
  if (std::holds_alternative<stop::TargetReached>(last)) return StopReason::AddressReached;
  if (debug.stop.breakpoint || debug.stop.watch) return StopReason::AddressReached;
  if (g.uart_port && uart_sent[g.uart_port - 1] >= g.uart_count) return StopReason::BytesReached;
  if (cycles >= g.max_cycle || (g.until_ps != kNever && time.psAt(cycles) >= g.until_ps)) return StopReason::CycleLimit;
  return std::nullopt;
}

RunResult Board::Impl::run(const Goal &g) {
  const auto host_start = std::chrono::steady_clock::now();
  RunResult result;
  auto finish = [&](StopReason why) {
    endPreciseStop(true);
    result.reason = why;
    result.exception = nvic.current();
    host_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count();
    return result;
  };
  if (!has_image) {
    result = errorResult("no image loaded");
    return finish(StopReason::Error);
  }
  // An address target under the PC counts from its next execution on; a
  // debugger resuming from a stop steps off the instruction there.
  step_off_pc = r(UC_ARM_REG_PC);
  step_off_target = target_addr == step_off_pc || (debug.active && debug.step_off);
  StopCause last;  // why the latest slice stopped, as its dispatch left it
  for (;;) {
    processDue();
    if (const std::optional<StopReason> why = runEnds(g, last, &result)) return finish(*why);
    // Take everything that can preempt, highest first.
    int taken = 0;
    while (!deepAsleep() && takePending() && !lockup && ++taken < 64) {}
    if (lockup) continue;
    const uint64_t until = deadline(g);
    if (sleeping != Hint::None) {
      if (taken > 0 || wakes()) {
        sleeping = Hint::None;
        in_stop = false;
      } else if (until == kNever) {
        result.detail = "core sleeps at " + hexWord(r(UC_ARM_REG_PC)) + " and nothing is scheduled to wake it";
        return finish(StopReason::CycleLimit);
      } else {
        // Asleep: no instruction runs until the next event.
        if (observer) observer->sleeping(sleeping == Hint::Wfi, cycles, instructions);
        cycles = until;
        continue;
      }
    }
    const uint32_t pc = r(UC_ARM_REG_PC);
    if (self_loop_pc != 0 && self_loop_pc == pc) {
      if (nvic.activeCount() != 0 && (opt.stop_in_handler_loop || g.handler_loop)) {
        const int e = nvic.current();
        result.detail = "core sits in a handler loop at " + hexWord(pc) + " for " + exceptionName(e);
        if (!fault_detail.empty()) result.detail += " after " + fault_detail;
        return finish(StopReason::HandlerLoop);
      }
      if (until == kNever) {
        result.detail = "core idles in a loop at " + hexWord(pc) + " and nothing is scheduled";
        return finish(StopReason::CycleLimit);
      }
      // `b .` runs until something happens, a taken branch (1 + P cycles)
      // each pass. Time stops at the event itself: what follows (an
      // exception's entry) refills the pipeline anyway, so the refill in
      // progress is not waited for.
      const uint64_t pass = 1 + kRefillCycles;
      if (observer) observer->selfLoop(pc, cycles, instructions);
      instructions += (until - cycles + pass - 1) / pass;
      cycles = until;
      continue;
    }
    self_loop_pc = 0;
    flushFullCodeBuffer();
    const uint64_t cycles_before = cycles, entries_before = exception_entries;
    last = emulateSlice(pc, until);
    // A slice that changes nothing would repeat for ever: drop the engine's
    // translations around the PC, then all of them, then give up.
    const bool ends = !std::holds_alternative<std::monostate>(last);
    const bool moved = cycles != cycles_before || exception_entries != entries_before || r(UC_ARM_REG_PC) != pc ||
                       ends || lockup || debug.stop.breakpoint || debug.stop.watch;
    stalls = moved ? 0 : stalls + 1;
    if (stalls == 1) uc_ctl_remove_cache(uc, pc, pc + 4);
    if (stalls == 2) flushCode();
    if (stalls >= 3) {
      stalls = 0;
      result = errorResult("the engine makes no progress at " + hexWord(pc));
      return finish(StopReason::Error);
    }
  }
}

}  // namespace boardsim
