// The exception model (entry, return, faults and their escalation) and the
// run loop that interleaves emulation slices with the peripheral models.
#include <chrono>
#include <vector>
#include <cstdio>

#include "impl.h"

namespace boardsim {
namespace {

constexpr int kHardFault = 3, kBusFault = 5, kUsageFault = 6, kSvCall = 11;
constexpr uint32_t kCfsrIbuserr = 1u << 8, kCfsrPreciserr = 1u << 9, kCfsrBfarvalid = 1u << 15;
constexpr uint32_t kCfsrUndefinstr = 1u << 16, kCfsrInvstate = 1u << 17, kCfsrInvpc = 1u << 18,
                   kCfsrNocp = 1u << 19, kCfsrUnaligned = 1u << 24;
constexpr uint32_t kHfsrVecttbl = 1u << 1, kHfsrForced = 1u << 30, kHfsrDebugevt = 1u << 31;

// qemu's exception numbers as unicorn reports them through UC_HOOK_INTR.
constexpr int kExcpSwi = 2, kExcpBkpt = 7, kExcpExceptionExit = 8, kExcpInvstate = 18;

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

}  // namespace

std::string Board::Impl::exceptionName(int e) const {
  static const char *const kSystem[16] = {"Thread",    "Reset",      "NMI",      "HardFault",
                                          "MemManage", "BusFault",   "UsageFault", "Reserved7",
                                          "Reserved8", "Reserved9",  "Reserved10", "SVCall",
                                          "DebugMon",  "Reserved13", "PendSV",   "SysTick"};
  if (e >= 0 && e < 16) return kSystem[e];
  return "IRQ" + std::to_string(e - 16);
}

int Board::Impl::executionPriority(bool with_masks) const {
  int p = 256;
  for (const auto &a : active) p = std::min(p, nvic.priority(a.exception));
  if (!with_masks) return p;
  if (r(UC_ARM_REG_FAULTMASK) & 1u) p = std::min(p, -1);
  if (r(UC_ARM_REG_PRIMASK) & 1u) p = std::min(p, 0);
  const uint32_t basepri = r(UC_ARM_REG_BASEPRI) & 0xF0u;
  if (basepri) p = std::min(p, static_cast<int>(basepri));
  return p;
}

bool Board::Impl::takePending() {
  int prio = 0;
  const int e = nvic.highestPending(&prio);
  deferred = false;
  if (e == 0) return false;
  if (prio >= executionPriority(true)) {
    // Held back by PRIMASK, FAULTMASK or BASEPRI: watch them between blocks.
    if (prio < executionPriority(false)) {
      deferred = true;
      deferred_masks = (r(UC_ARM_REG_PRIMASK) & 1u) | (r(UC_ARM_REG_FAULTMASK) & 1u) << 1 |
                       (r(UC_ARM_REG_BASEPRI) & 0xFFu) << 8;
    }
    return false;
  }
  return enterException(e, r(UC_ARM_REG_PC));
}

bool Board::Impl::enterException(int e, uint32_t return_pc) {
  const uint32_t control = r(UC_ARM_REG_CONTROL);
  const bool thread = active.empty();
  const bool psp = thread && (control & 2u);
  uint32_t sp = r(UC_ARM_REG_SP);
  const bool realign = (sp & 4u) != 0;
  sp = (sp - (realign ? 4u : 0u)) - 32u;
  const uint32_t ipsr = thread ? 0u : static_cast<uint32_t>(active.back().exception);
  const uint32_t xpsr = (r(UC_ARM_REG_XPSR) & ~0x3FFu) | (realign ? 1u << 9 : 0u) | ipsr;
  const uint32_t frame[8] = {r(UC_ARM_REG_R0), r(UC_ARM_REG_R1), r(UC_ARM_REG_R2),
                             r(UC_ARM_REG_R3), r(UC_ARM_REG_R12), r(UC_ARM_REG_LR),
                             return_pc & ~1u, xpsr};
  if (uc_mem_write(uc, sp, frame, sizeof frame) != UC_ERR_OK) {
    lockup = true;
    fault_detail = "stacking for " + exceptionName(e) + " failed at SP " + hex(sp);
    return false;
  }
  uint32_t vector = 0;
  if (uc_mem_read(uc, nvic.vtor() + 4u * static_cast<uint32_t>(e), &vector, 4) != UC_ERR_OK) {
    lockup = true;
    fault_detail = "vector of " + exceptionName(e) + " unreadable";
    return false;
  }
  Active a{};
  a.exception = e;
  for (int i = 0; i < 16; ++i) uc_reg_read(uc, UC_ARM_REG_D0 + i, &a.d[i]);
  a.fpscr = r(UC_ARM_REG_FPSCR);
  a.control = control;
  a.entry_instr = instructions;
  w(UC_ARM_REG_SP, sp);
  if (psp) w(UC_ARM_REG_CONTROL, control & ~2u);  // handlers run on MSP
  active.push_back(a);
  if (preempted.size() <= active.size()) preempted.resize(active.size() + 1, 0);
  nvic.activate(e);
  nvic.setVectActive(e);
  ++exception_entries;
  cycles += kEntryCycles;
  w(UC_ARM_REG_LR, thread ? (psp ? 0xFFFFFFFDu : 0xFFFFFFF9u) : 0xFFFFFFF1u);
  w(UC_ARM_REG_XPSR, (xpsr & 0xF8000000u) | 0x01000000u);
  if (!(vector & 1u)) {
    // A vector without the Thumb bit: the first fetch faults (INVSTATE).
    w(UC_ARM_REG_PC, vector & ~1u);
    raiseFault(kUsageFault, kCfsrInvstate, vector & ~1u, "vector of " + exceptionName(e) + " is not Thumb code");
    return true;
  }
  w(UC_ARM_REG_PC, vector & ~1u);
  return true;
}

void Board::Impl::exceptionReturn(uint32_t exc_return) {
  if (active.empty()) {
    raiseFault(kUsageFault, kCfsrInvpc, exc_return & ~1u, "EXC_RETURN " + hex(exc_return) + " in thread mode");
    return;
  }
  const bool valid = exc_return == 0xFFFFFFF1u || exc_return == 0xFFFFFFF9u || exc_return == 0xFFFFFFFDu ||
                     exc_return == 0xFFFFFFE1u || exc_return == 0xFFFFFFE9u || exc_return == 0xFFFFFFEDu;
  const bool to_thread = exc_return & 8u;
  if (!valid || (to_thread && active.size() != 1) || (!to_thread && active.size() == 1)) {
    raiseFault(kUsageFault, kCfsrInvpc, r(UC_ARM_REG_PC), "bad EXC_RETURN " + hex(exc_return));
    return;
  }
  for (auto &s : spans)
    if (s.open && s.handler && s.depth == active.size()) closeSpan(s, instructions);
  const Active a = active.back();
  active.pop_back();
  nvic.deactivate(a.exception);
  nvic.setVectActive(active.empty() ? 0 : active.back().exception);
  preempted[active.size()] += instructions - a.entry_instr;
  for (int i = 0; i < 16; ++i) uc_reg_write(uc, UC_ARM_REG_D0 + i, &a.d[i]);
  w(UC_ARM_REG_FPSCR, a.fpscr);
  if (to_thread && (exc_return & 4u)) w(UC_ARM_REG_CONTROL, a.control | 2u);
  uint32_t sp = r(UC_ARM_REG_SP);
  uint32_t frame[8] = {};
  if (uc_mem_read(uc, sp, frame, sizeof frame) != UC_ERR_OK) {
    lockup = true;
    fault_detail = "unstacking failed at SP " + hex(sp);
    return;
  }
  sp += 32u + ((frame[7] >> 9) & 1u) * 4u;
  w(UC_ARM_REG_R0, frame[0]);
  w(UC_ARM_REG_R1, frame[1]);
  w(UC_ARM_REG_R2, frame[2]);
  w(UC_ARM_REG_R3, frame[3]);
  w(UC_ARM_REG_R12, frame[4]);
  w(UC_ARM_REG_LR, frame[5]);
  w(UC_ARM_REG_SP, sp);
  // The engine runs everything as thread mode; IPSR stays 0 there.
  w(UC_ARM_REG_XPSR, (frame[7] & ~0x3FFu) | 0x01000000u);
  w(UC_ARM_REG_PC, frame[6] & ~1u);
  cycles += kReturnCycles;
}

void Board::Impl::raiseFault(int e, uint32_t cfsr_bits, uint32_t return_pc, const std::string &what) {
  nvic.cfsr |= cfsr_bits;
  int target = e;
  const int current = executionPriority(true);
  if (e != kHardFault && (!nvic.faultEnabled(e) || nvic.priority(e) >= current)) {
    target = kHardFault;
    nvic.hfsr |= kHfsrForced;
  }
  if (target == kHardFault && current <= -1) {
    lockup = true;
    fault_detail = what + " at " + hex(return_pc) + " while the priority was " + std::to_string(current) +
                   ": lockup";
    return;
  }
  fault_detail = what + " at " + hex(return_pc) + (target != e ? " (escalated to HardFault)" : "");
  enterException(target, return_pc);
}

void Board::Impl::spansAtBlock(uint32_t addr) {
  uint32_t sp = 0;
  bool have_sp = false;
  for (auto &s : spans) {
    if (!s.open && s.entry == addr) {
      openSpan(s, addr);
      continue;
    }
    if (!s.open) continue;
    if (s.has_exit) {
      if (addr == s.exit) closeSpan(s, instructions);
      continue;
    }
    if (s.handler || s.return_addr != addr || s.depth != active.size()) continue;
    if (!have_sp) {
      sp = r(UC_ARM_REG_SP);
      have_sp = true;
    }
    if (sp >= s.entry_sp) closeSpan(s, instructions);
  }
}

void Board::Impl::openSpan(Span &s, uint32_t pc) {
  s.open = true;
  s.start_instr = instructionsAt(pc);
  s.depth = active.size();
  s.start_preempt = preempted.size() > s.depth ? preempted[s.depth] : 0;
  const uint32_t lr = r(UC_ARM_REG_LR);
  s.handler = (lr >> 24) == 0xFFu;
  s.return_addr = lr & ~1u;
  s.entry_sp = r(UC_ARM_REG_SP);
}

void Board::Impl::closeSpan(Span &s, uint64_t at_instr) {
  s.open = false;
  const uint64_t pre = (preempted.size() > s.depth ? preempted[s.depth] : 0) - s.start_preempt;
  const uint64_t n = at_instr - s.start_instr - pre;
  SpanStats &st = s.stats;
  st.min = st.calls == 0 ? n : std::min(st.min, n);
  st.max = std::max(st.max, n);
  st.last = n;
  st.total += n;
  ++st.calls;
}

// ------------------------------------------------------------------ run loop

void Board::Impl::collectOutputs() {
  for (int i = 0; i < kUartCount; ++i) {
    Usart &u = *usarts[i];
    for (; u.reported < u.sent.size(); ++u.reported) {
      UartByte b = u.sent[u.reported];
      b.time_ps = psAt(b.cycle);
      b.end_ps = psAt(b.cycle + b.frame_cycles);
      uart_tx[i].push_back(b);
      if (on_uart) on_uart(i + 1, b);
    }
  }
  if (!gpio.changes.empty()) {
    for (PinChange c : gpio.changes) {
      c.time_ps = psAt(c.cycle);
      if (pin_log.size() < opt.log_limit) {
        pin_log.push_back(c);
      } else if (!pin_log_full) {
        pin_log_full = true;
        warn("pin change log full at " + std::to_string(opt.log_limit) + " entries; later changes are not kept");
      }
      if (on_pin) on_pin(c);
    }
    gpio.changes.clear();
  }
}

void Board::Impl::applyPinEvent(const PinEvent &p) {
  if (p.pin.port >= kPortCount || p.pin.index > 15) return;
  switch (p.kind) {
    case PinEvent::DriveHigh: gpio.setDrive(p.pin, 1); break;
    case PinEvent::DriveLow: gpio.setDrive(p.pin, 0); break;
    case PinEvent::Release: gpio.setDrive(p.pin, -1); break;
    case PinEvent::PullUp: gpio.setPull(p.pin, 1); break;
    case PinEvent::PullDown: gpio.setPull(p.pin, 2); break;
    case PinEvent::PullNone: gpio.setPull(p.pin, 0); break;
    case PinEvent::PressLow: gpio.press(p.pin, 0); break;
    case PinEvent::PressHigh: gpio.press(p.pin, 1); break;
    case PinEvent::PressLowEnd: gpio.release(p.pin, 0); break;
    case PinEvent::PressHighEnd: gpio.release(p.pin, 1); break;
  }
}

void Board::Impl::processDue() {
  const uint64_t t = cycles;
  while (next_cycle_event < cycle_events.size() && cycle_events[next_cycle_event].ps <= t)
    applyPinEvent(cycle_events[next_cycle_event++].pin);
  rcc.advance(t);
  if (systick.advance(t)) nvic.setPending(15);
  for (auto &u : usarts) u->advance(t);
  const uint64_t now_ps = psAt(t);
  while (next_event < events.size() && events[next_event].ps <= now_ps) {
    const Timed &ev = events[next_event++];
    if (ev.is_pin) {
      applyPinEvent(ev.pin);
    } else if (ev.rx.port >= 1 && ev.rx.port <= kUartCount) {
      for (uint8_t byte : ev.rx.bytes) usarts[ev.rx.port - 1]->receive(byte, t);
    }
  }
  for (auto &u : usarts) nvic.setLevel(u->irq(), u->irqLevel());
  if (nvic.resetRequested()) {
    warn("system reset requested through AIRCR");
    resetChip(false);
  }
  collectOutputs();
}

uint64_t Board::Impl::deadline(const Goal &g) const {
  uint64_t d = g.max_cycle;
  if (g.until_ps != kNever) d = std::min(d, cycleAtPs(g.until_ps));
  d = std::min(d, rcc.nextEvent());
  d = std::min(d, systick.nextEvent());
  for (const auto &u : usarts) d = std::min(d, u->nextEvent());
  if (next_event < events.size()) d = std::min(d, cycleAtPs(events[next_event].ps));
  if (next_cycle_event < cycle_events.size()) d = std::min(d, cycle_events[next_cycle_event].ps);
  return d;
}

bool Board::Impl::hintBefore(uint32_t pc, uint32_t from) const {
  // Walk the block's instructions: is the one ending at pc a WFE or YIELD?
  for (uint32_t a = from; a < pc;) {
    const uint16_t hw = codeHalf(a);
    const uint32_t len = is32Bit(hw) ? 4u : 2u;
    if (a + len == pc) return hw == 0xBF20u || hw == 0xBF10u;
    a += len;
  }
  return false;
}

void Board::Impl::afterEmulation(uc_err err) {
  const uint32_t pc = r(UC_ARM_REG_PC);
  const uint32_t from = block_valid ? block_addr : pc;
  if (block_valid && pc >= block_addr && pc < block_end) {
    const uint32_t undone = countInstructions(pc, block_end);
    cycles -= undone;
    instructions -= undone;
  }
  block_valid = false;
  const int intr = intr_no;
  intr_no = -1;
  if (fp_fault) {
    fp_fault = false;
    raiseFault(kUsageFault, kCfsrNocp, pc, "floating-point instruction with CPACR denying the FPU");
    return;
  }
  if (intr == kExcpExceptionExit) {
    exceptionReturn(pc | 1u);
    return;
  }
  if (intr == kExcpSwi) {
    // SVC is synchronous: taken now, or HardFault when it cannot preempt.
    if (nvic.priority(kSvCall) < executionPriority(true)) {
      enterException(kSvCall, pc);
    } else {
      nvic.hfsr |= kHfsrForced;
      raiseFault(kHardFault, 0, pc, "SVC at a priority that cannot take it");
    }
    return;
  }
  if (intr == kExcpBkpt) {
    nvic.hfsr |= kHfsrDebugevt;
    raiseFault(kHardFault, 0, pc, "BKPT without a debugger");
    return;
  }
  if (intr >= 0 || err == UC_ERR_EXCEPTION) {
    raiseFault(kUsageFault, intr == kExcpInvstate || intr < 0 ? kCfsrInvstate : kCfsrUndefinstr, pc,
               "exception " + std::to_string(intr) + " from the core");
    return;
  }
  switch (err) {
    case UC_ERR_OK: break;
    case UC_ERR_INSN_INVALID:
      // The engine stops on WFE and YIELD as on an undefined instruction,
      // but after them. Without an event model they act as NOP here.
      if (hintBefore(pc, from)) break;
      raiseFault(kUsageFault, kCfsrUndefinstr, pc, "undefined instruction");
      break;
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT: {
      const uint32_t at = bad_access ? bad_address : pc;
      if ((at >> 8) == 0xFFFFFFu && !active.empty()) {
        exceptionReturn(at | 1u);
      } else {
        w(UC_ARM_REG_PC, at & ~1u);
        raiseFault(kBusFault, kCfsrIbuserr, at, "instruction fetch from " + hex(at));
      }
      break;
    }
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
      raiseFault(kUsageFault, kCfsrUnaligned, pc, "unaligned access to " + hex(bad_address));
      break;
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT:
      nvic.bfar = bad_address;
      raiseFault(kBusFault, kCfsrPreciserr | kCfsrBfarvalid, pc,
                 std::string(err == UC_ERR_WRITE_UNMAPPED || err == UC_ERR_WRITE_PROT ? "write to "
                                                                                      : "read from ") +
                     hex(bad_address));
      break;
    default:
      lockup = true;
      fault_detail = std::string("engine error: ") + uc_strerror(err) + " at " + hex(pc);
      break;
  }
  bad_access = false;
}

void Board::Impl::emulateSlice(uint32_t pc, uint64_t until) {
  run_deadline = until;
  stop_request = false;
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
  if (target_addr != 0xFFFFFFFFu) {
    if (step_off_target) {
      // Step over the target under the PC: stop after its instruction, or
      // at the next block if it branches.
      exits.push_back(pc + (is32Bit(codeHalf(pc)) ? 4u : 2u));
      run_deadline = std::min(run_deadline, cycles + 1);
      step_off_target = false;
    } else {
      exits.push_back(target_addr);
      target_exit = true;
    }
  }
  for (uint64_t e : exits) uc_ctl_remove_cache(uc, e, e + 2);
  if (!exits.empty()) uc_ctl_set_exits(uc, exits.data(), exits.size());
  const uc_err err = uc_emu_start(uc, pc | 1u, 0, 0, 0);
  in_run = false;
  fp_limited_block = 0;
  const uint32_t stop_pc = r(UC_ARM_REG_PC);
  const bool at_exit = err == UC_ERR_OK && intr_no < 0 && stop_pc == target_addr;
  if (!exits.empty()) {
    uc_ctl_set_exits(uc, nullptr, 0);
    for (uint64_t e : exits) uc_ctl_remove_cache(uc, e, e + 2);
  }
  afterEmulation(err);
  if (target_exit && at_exit) {
    addr_hit = true;
    // The engine stopped before the block hook saw the target.
    if (!spans.empty()) spansAtBlock(target_addr);
  }
}

RunResult Board::Impl::run(const Goal &g) {
  const auto host_start = std::chrono::steady_clock::now();
  RunResult result;
  auto finish = [&](StopReason why) {
    result.reason = why;
    result.exception = active.empty() ? 0 : active.back().exception;
    host_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count();
    return result;
  };
  if (!has_image) {
    result.detail = "no image loaded";
    return finish(StopReason::Error);
  }
  // An address target under the PC counts from its next execution on.
  step_off_target = target_addr == r(UC_ARM_REG_PC);
  for (;;) {
    processDue();
    if (lockup) {
      result.detail = fault_detail;
      return finish(StopReason::Lockup);
    }
    if (g.call && call_returned) return finish(StopReason::Returned);
    if (addr_hit) {
      addr_hit = false;
      return finish(StopReason::AddressReached);
    }
    if (g.uart_port && uart_tx[g.uart_port - 1].size() >= g.uart_count) return finish(StopReason::BytesReached);
    if (cycles >= g.max_cycle || (g.until_ps != kNever && psAt(cycles) >= g.until_ps))
      return finish(StopReason::CycleLimit);
    // Take everything that can preempt, highest first.
    int taken = 0;
    while (takePending() && !lockup && ++taken < 64) {
    }
    if (lockup) continue;
    const uint32_t pc = r(UC_ARM_REG_PC);
    const uint64_t until = deadline(g);
    if (self_loop_pc != 0 && self_loop_pc == pc) {
      if (!active.empty() && (opt.stop_in_handler_loop || g.handler_loop)) {
        const int e = active.back().exception;
        result.detail = "core sits in a handler loop at " + hex(pc) + " for " + exceptionName(e);
        if (!fault_detail.empty()) result.detail += " after " + fault_detail;
        return finish(StopReason::HandlerLoop);
      }
      if (until == kNever) {
        result.detail = "core idles in a loop at " + hex(pc) + " and nothing is scheduled";
        return finish(StopReason::CycleLimit);
      }
      // `b .` runs one instruction per cycle until something happens.
      instructions += until - cycles;
      cycles = until;
      continue;
    }
    self_loop_pc = 0;
    const uint64_t cycles_before = cycles, entries_before = exception_entries;
    emulateSlice(pc, until);
    // A slice that changes nothing would repeat for ever: drop the engine's
    // translations around the PC, then all of them, then give up.
    const bool moved = cycles != cycles_before || exception_entries != entries_before ||
                       r(UC_ARM_REG_PC) != pc || addr_hit || call_returned || lockup || self_loop_pc != 0;
    stalls = moved ? 0 : stalls + 1;
    if (stalls == 1) uc_ctl_remove_cache(uc, pc, pc + 4);
    if (stalls == 2) flushCode();
    if (stalls >= 3) {
      stalls = 0;
      result.detail = "the engine makes no progress at " + hex(pc);
      return finish(StopReason::Error);
    }
  }
}

}  // namespace boardsim
