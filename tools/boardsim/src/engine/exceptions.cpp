// The exception model: entry, return, faults and their escalation, and the
// spans measured across them.
#include <cstdio>
#include <string>

#include "engine/impl.h"

namespace boardsim {

std::string Board::Impl::exceptionName(int e) const {
  static const char *const kSystem[16] = {
      "Thread",    "Reset",     "NMI",        "HardFault", "MemManage", "BusFault",   "UsageFault", "Reserved7",
      "Reserved8", "Reserved9", "Reserved10", "SVCall",    "DebugMon",  "Reserved13", "PendSV",     "SysTick"};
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
      deferred_masks =
          (r(UC_ARM_REG_PRIMASK) & 1u) | (r(UC_ARM_REG_FAULTMASK) & 1u) << 1 | (r(UC_ARM_REG_BASEPRI) & 0xFFu) << 8;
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
  const uint32_t frame[8] = {r(UC_ARM_REG_R0),  r(UC_ARM_REG_R1), r(UC_ARM_REG_R2), r(UC_ARM_REG_R3),
                             r(UC_ARM_REG_R12), r(UC_ARM_REG_LR), return_pc & ~1u,  xpsr};
  if (uc_mem_write(uc, sp, frame, sizeof frame) != UC_ERR_OK) {
    lockup = true;
    fault_detail = "stacking for " + exceptionName(e) + " failed at SP " + hexWord(sp);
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
    raiseFault(kUsageFault, cfsr::INVSTATE, vector & ~1u, "vector of " + exceptionName(e) + " is not Thumb code");
    return true;
  }
  w(UC_ARM_REG_PC, vector & ~1u);
  return true;
}

void Board::Impl::exceptionReturn(uint32_t exc_return) {
  if (active.empty()) {
    raiseFault(kUsageFault, cfsr::INVPC, exc_return & ~1u, "EXC_RETURN " + hexWord(exc_return) + " in thread mode");
    return;
  }
  const bool valid = exc_return == 0xFFFFFFF1u || exc_return == 0xFFFFFFF9u || exc_return == 0xFFFFFFFDu ||
                     exc_return == 0xFFFFFFE1u || exc_return == 0xFFFFFFE9u || exc_return == 0xFFFFFFEDu;
  const bool to_thread = exc_return & 8u;
  if (!valid || (to_thread && active.size() != 1) || (!to_thread && active.size() == 1)) {
    raiseFault(kUsageFault, cfsr::INVPC, r(UC_ARM_REG_PC), "bad EXC_RETURN " + hexWord(exc_return));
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
    fault_detail = "unstacking failed at SP " + hexWord(sp);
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
    nvic.hfsr |= hfsr::FORCED;
  }
  if (target == kHardFault && current <= -1) {
    lockup = true;
    fault_detail =
        what + " at " + hexWord(return_pc) + " while the priority was " + std::to_string(current) + ": lockup";
    return;
  }
  fault_detail = what + " at " + hexWord(return_pc) + (target != e ? " (escalated to HardFault)" : "");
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

}  // namespace boardsim
