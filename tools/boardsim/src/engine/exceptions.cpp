// The exception model of ARMv7-M with the floating-point extension, as the
// architecture manual gives it (B1.5 "The ARMv7-M exception model"): entry
// with the basic or the extended frame, handler mode and privilege, lazy
// floating-point state preservation, return with its checks, tail-chaining
// and late arrival, faults and their escalation; and the spans measured
// across exceptions.
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/impl.h"

namespace boardsim {
namespace {

constexpr uint32_t kIpsrMask = 0x1FFu;
// The stacked xPSR's bit 9: the frame was realigned to 8 bytes.
constexpr uint32_t kXpsrRealigned = 1u << 9;
constexpr uint32_t kXpsrThumb = 1u << 24;
// APSR flags and GE bits of xPSR, kept across entry (their value is
// UNKNOWN to the handler; the core keeps them).
constexpr uint32_t kXpsrApsr = 0xF80F0000u;
constexpr uint32_t kBasicFrame = 0x20, kExtendedFrame = 0x68;  // bytes
constexpr uint32_t kFrameFp = 0x20;                            // S0 in an extended frame
constexpr uint32_t kFrameFpscr = 0x60;
constexpr uint64_t kTailChainCycles = 6;

// EXC_RETURN (B1.5.8): all ones but bit 4 (0: the frame is extended), bit 3
// (1: return to thread mode), bit 2 (1: return to the process stack), and
// 0b01 in bits 1:0.
namespace exc_return {
constexpr uint32_t BASE = 0xFFFFFFE1u, FTYPE = 1u << 4, MODE = 1u << 3, SPSEL = 1u << 2;
constexpr uint32_t FIXED_MASK = ~(FTYPE | MODE | SPSEL);
}  // namespace exc_return

// FPCCR (B3.2.22): the context of a lazy preservation.
namespace fpccr {
constexpr uint32_t LSPACT = 1u << 0, USER = 1u << 1, THREAD = 1u << 3, HFRDY = 1u << 4, MMRDY = 1u << 5,
                   BFRDY = 1u << 6, MONRDY = 1u << 8, LSPEN = 1u << 30, ASPEN = 1u << 31;
constexpr uint32_t CONTEXT = LSPACT | USER | THREAD | HFRDY | MMRDY | BFRDY | MONRDY;
}  // namespace fpccr

}  // namespace

std::string Board::Impl::exceptionName(int e) const {
  static const char *const kSystem[16] = {
      "Thread",    "Reset",     "NMI",        "HardFault", "MemManage", "BusFault",   "UsageFault", "Reserved7",
      "Reserved8", "Reserved9", "Reserved10", "SVCall",    "DebugMon",  "Reserved13", "PendSV",     "SysTick"};
  if (e >= 0 && e < 16) return kSystem[e];
  return "IRQ" + std::to_string(e - 16);
}

int Board::Impl::executionPriority(bool with_masks, bool ignore_primask) const {
  int p = nvic.activePriority();
  if (!with_masks) return p;
  if (r(UC_ARM_REG_FAULTMASK) & 1u) p = std::min(p, -1);
  if (!ignore_primask && (r(UC_ARM_REG_PRIMASK) & 1u)) p = std::min(p, 0);
  // BASEPRI counts by its group priority bits only (AIRCR.PRIGROUP).
  const uint32_t basepri = r(UC_ARM_REG_BASEPRI) & Nvic::kImplementedPriority;
  if (basepri) p = std::min(p, nvic.groupPriority(basepri));
  return p;
}

bool Board::Impl::takePending() {
  int prio = 0;
  const int e = nvic.highestPending(&prio);
  const bool was_deferred = deferred;
  deferred = false;
  if (e != 0 && prio >= executionPriority(true) && prio < executionPriority(false)) {
    // Held back by PRIMASK, FAULTMASK or BASEPRI: watch them between blocks.
    deferred = true;
    deferred_masks =
        (r(UC_ARM_REG_PRIMASK) & 1u) | (r(UC_ARM_REG_FAULTMASK) & 1u) << 1 | (r(UC_ARM_REG_BASEPRI) & 0xFFu) << 8;
  }
  if (deferred != was_deferred) updateHookAttention();
  if (e == 0 || prio >= executionPriority(true)) return false;
  return enterException(e, r(UC_ARM_REG_PC), true);
}

// ------------------------------------------------------------------ mode

void Board::Impl::setMode(const CoreMode &mode) {
  const CoreMode before = core_mode->read();
  if (before == mode) return;
  core_mode->write(mode);
  fpca_known = false;
  // What the engine caches for its translations: handler or thread mode,
  // privilege, whether a floating-point context is active.
  const bool privileged_before = before.ipsr != 0 || !before.npriv, privileged_now = mode.ipsr != 0 || !mode.npriv;
  if ((before.ipsr != 0) != (mode.ipsr != 0) || privileged_before != privileged_now || before.fpca != mode.fpca)
    syncTranslation();
}

void Board::Impl::syncTranslation() {
  // The MSR of the trampoline makes the engine take the mode just written
  // into its translation flags; it changes nothing (APSR written with its
  // own value).
  const uint32_t r12 = r(UC_ARM_REG_R12), pc = r(UC_ARM_REG_PC);
  w(UC_ARM_REG_R12, r(UC_ARM_REG_APSR));
  const uint32_t xpsr = r(UC_ARM_REG_XPSR);
  // The trampoline must not run inside an IT block of the code around it.
  w(UC_ARM_REG_XPSR, (xpsr & ~0x0600FC00u) | kXpsrThumb);
  const uint64_t deadline_before = run_deadline;
  run_deadline = kNever;  // the hook's first test must let the trampoline run
  syncing = true;
  updateHookAttention();
  uc_emu_start(uc, kSyncStub | 1u, 0, 0, 0);
  syncing = false;
  updateHookAttention();
  run_deadline = run_deadline == 0 ? 0 : deadline_before;  // a stop asked meanwhile holds
  w(UC_ARM_REG_XPSR, xpsr);
  w(UC_ARM_REG_R12, r12);
  w(UC_ARM_REG_PC, pc);
}

bool Board::Impl::privilegedNow() const {
  const CoreMode m = core_mode->read();
  return m.ipsr != 0 || !m.npriv;
}

// ------------------------------------------------------------------ entry

Board::Impl::StackWrite Board::Impl::stackWrite(uint32_t address, const void *data, size_t length, bool privileged) {
  if (mpu_on && !stackAllowed(address, length, MpuRegions::Access::Write, privileged)) return StackWrite::MpuFault;
  return uc_mem_write(uc, address, data, length) == UC_ERR_OK ? StackWrite::Done : StackWrite::BusFault;
}

bool Board::Impl::stackAllowed(uint32_t address, size_t length, MpuRegions::Access access, bool privileged) const {
  // Regions are at least 32 bytes: every 32nd byte and the last meet all
  // the regions a frame touches.
  for (size_t at = 0; at < length; at += 32)
    if (!mpuAllows(address + static_cast<uint32_t>(at), 4, access, privileged)) return false;
  return mpuAllows(address + static_cast<uint32_t>(length) - 4, 4, access, privileged);
}

bool Board::Impl::enterException(int e, uint32_t return_pc, bool late_arrival) {
  // PushStack (B1.5.6): the frame of the context taken from, on its stack,
  // 8-byte aligned (CCR.STKALIGN reads one; an extended frame always is).
  const CoreMode from = core_mode->read();
  const bool thread = from.ipsr == 0;
  const bool on_psp = thread && from.spsel;
  const bool fp_frame = from.fpca;
  const int context_priority = executionPriority(true);
  const uint32_t sp = on_psp ? core_mode->psp() : core_mode->msp();
  const uint32_t size = fp_frame ? kExtendedFrame : kBasicFrame;
  const uint32_t frame = (sp - size) & ~7u;
  const uint32_t xpsr = (r(UC_ARM_REG_XPSR) & ~kXpsrRealigned) | ((sp & 4u) ? kXpsrRealigned : 0u);
  const uint32_t words[8] = {r(UC_ARM_REG_R0),  r(UC_ARM_REG_R1), r(UC_ARM_REG_R2), r(UC_ARM_REG_R3),
                             r(UC_ARM_REG_R12), r(UC_ARM_REG_LR), return_pc & ~1u,  xpsr};
  // The frame is written with the privilege of the code it comes from.
  const bool privileged = !thread || !from.npriv;
  StackWrite stacked = stackWrite(frame, words, sizeof words, privileged);
  if (fp_frame) {
    uint32_t fpccr_value = scs.fpccr();
    if (fpccr_value & fpccr::LSPEN) {
      // Lazy preservation: the space is reserved, the registers are saved
      // when the handler first uses the FPU (UpdateFPCCR).
      const int p = context_priority;
      fpccr_value &= ~fpccr::CONTEXT;
      fpccr_value |= fpccr::LSPACT | (thread ? fpccr::THREAD : 0u) | (thread && from.npriv ? fpccr::USER : 0u) |
                     (p > -1 ? fpccr::HFRDY : 0u) |
                     (nvic.faultEnabled(kMemManage) && p > nvic.priority(kMemManage) ? fpccr::MMRDY : 0u) |
                     (nvic.faultEnabled(kBusFault) && p > nvic.priority(kBusFault) ? fpccr::BFRDY : 0u) |
                     (scs.monitorEnabled() && p > nvic.priority(kDebugMonitor) ? fpccr::MONRDY : 0u);
      scs.setFpccr(fpccr_value);
      scs.setFpcar(frame + kFrameFp);
    } else {
      const StackWrite fp = saveFpContext(frame + kFrameFp, privileged);
      if (stacked == StackWrite::Done || fp == StackWrite::MpuFault) stacked = fp;  // the MPU's refusal wins
    }
  }
  if (on_psp) {
    core_mode->setPsp(frame);
  } else {
    core_mode->setMsp(frame);
  }
  const uint32_t lr = exc_return::BASE | (fp_frame ? 0u : exc_return::FTYPE) | (thread ? exc_return::MODE : 0u) |
                      (on_psp ? exc_return::SPSEL : 0u);
  if (observer) observer->exceptionEntry(cycles, instructions);
  cycles += kEntryCycles;
  ++exception_entries;
  if (stacked != StackWrite::Done) {
    // A fault while stacking (DerivedLateArrival, B1.5.7): the BusFault it
    // derives is taken instead when it has the higher priority, else the
    // original exception is taken and the BusFault waits, pended. A
    // BusFault that cannot be taken at all escalates to HardFault.
    // The MPU's refusal derives a MemManage fault (MSTKERR), the bus's a
    // BusFault (STKERR).
    const bool mpu = stacked == StackWrite::MpuFault;
    const int fault = mpu ? kMemManage : kBusFault;
    nvic.recordFault(mpu ? cfsr::MSTKERR : cfsr::STKERR);
    fault_detail = "stacking for " + exceptionName(e) + " failed at SP " + hexWord(frame);
    const int derived = nvic.escalate(fault, context_priority);
    if (derived == 0) {
      lockup = true;
      fault_detail += ": lockup";
      return false;
    }
    if (nvic.priority(derived) < nvic.priority(e)) {
      nvic.pend(e);
      e = derived;
    } else {
      nvic.pend(derived);
    }
  } else if (late_arrival) {
    // An exception of higher priority pended while the frame was stacked
    // takes it over (late arrival); the first one stays pending.
    chip.advance(cycles);
    int prio = 0;
    const int later = nvic.highestPending(&prio);
    if (later != 0 && later != e && prio < nvic.priority(e) && prio < context_priority) e = later;
  }
  return startHandler(e, lr);
}

bool Board::Impl::startHandler(int e, uint32_t exc_return_value) {
  // ExceptionTaken (B1.5.6): the vector, handler mode with the main stack,
  // no FP context active yet, nPRIV as it was.
  uint32_t vector = 0;
  if (uc_mem_read(uc, scs.vtor() + 4u * static_cast<uint32_t>(e), &vector, 4) != UC_ERR_OK) {
    if (e == kHardFault || executionPriority(true) <= -1) {
      lockup = true;
      fault_detail = "vector of " + exceptionName(e) + " unreadable: lockup";
      return false;
    }
    nvic.recordHardFault(hfsr::VECTTBL);
    fault_detail = "vector of " + exceptionName(e) + " unreadable";
    e = kHardFault;
    if (uc_mem_read(uc, scs.vtor() + 4u * kHardFault, &vector, 4) != UC_ERR_OK) {
      lockup = true;
      fault_detail += ", and HardFault's too: lockup";
      return false;
    }
  }
  nvic.acknowledge(e, instructions);
  if (observer) observer->handlerStarted(e, vector & ~1u);
  const size_t depth = static_cast<size_t>(nvic.activeCount());
  if (preempted.size() <= depth) preempted.resize(depth + 1, 0);
  CoreMode m = core_mode->read();
  m.ipsr = static_cast<uint32_t>(e);
  m.spsel = false;
  m.fpca = false;
  setMode(m);
  w(UC_ARM_REG_LR, exc_return_value);
  // IT state cleared, the Thumb bit from the vector; the flags stay.
  w(UC_ARM_REG_XPSR, (r(UC_ARM_REG_XPSR) & kXpsrApsr) | kXpsrThumb | static_cast<uint32_t>(e));
  w(UC_ARM_REG_PC, vector & ~1u);
  if (!(vector & 1u)) {
    // A vector without the Thumb bit: the first fetch faults (INVSTATE).
    raiseFault(kUsageFault, cfsr::INVSTATE, vector & ~1u, "vector of " + exceptionName(e) + " is not Thumb code");
  }
  return true;
}

// ------------------------------------------------------------------ floating point

Board::Impl::StackWrite Board::Impl::saveFpContext(uint32_t address, bool privileged) {
  uint32_t regs[17];
  for (int i = 0; i < 8; ++i) {
    uint64_t d = 0;
    uc_reg_read(uc, UC_ARM_REG_D0 + i, &d);
    regs[2 * i] = static_cast<uint32_t>(d);
    regs[2 * i + 1] = static_cast<uint32_t>(d >> 32);
  }
  regs[16] = r(UC_ARM_REG_FPSCR);
  return stackWrite(address, regs, sizeof regs, privileged);
}

bool Board::Impl::restoreFpContext(uint32_t address) {
  uint32_t regs[17];
  if (uc_mem_read(uc, address, regs, sizeof regs) != UC_ERR_OK) return false;
  for (int i = 0; i < 8; ++i) {
    const uint64_t d = regs[2 * i] | uint64_t{regs[2 * i + 1]} << 32;
    uc_reg_write(uc, UC_ARM_REG_D0 + i, &d);
  }
  w(UC_ARM_REG_FPSCR, regs[16]);
  return true;
}

bool Board::Impl::fpAttention(bool *nocp) {
  // Only what the cached state says needs a look: most FP instructions run
  // with an active context, nothing pending and the FPU enabled.
  *nocp = !scs.fpuAllowedUnprivileged() && (!scs.fpuAllowed() || !privilegedNow());
  if (*nocp) return true;
  if (scs.fpccr() & fpccr::LSPACT) return true;
  if (!fpca_known) {
    fpca = r(UC_ARM_REG_CONTROL) & 4u;
    fpca_known = true;
  }
  return !fpca;
}

void Board::Impl::fpBeforeInstruction() {
  // The first FP instruction of a context: the lazy preservation of the
  // interrupted one (PreserveFPState), then a new context (CONTROL.FPCA set,
  // FPSCR from FPDSCR) when FPCCR.ASPEN says so.
  uint32_t value = scs.fpccr();
  if (value & fpccr::LSPACT) {
    // The save is made with the privilege of the context it saves.
    const StackWrite saved = saveFpContext(scs.fpcar(), !(value & fpccr::USER));
    scs.setFpccr(value & ~fpccr::LSPACT);
    if (saved != StackWrite::Done) {
      // A fault of the FP instruction: taken before it runs; the handler's
      // return runs it again, now without a save to make.
      const uint32_t pc = r(UC_ARM_REG_PC);
      if (saved == StackWrite::MpuFault) {
        raiseFault(kMemManage, cfsr::MLSPERR, pc, "lazy FP save the MPU does not allow at " + hexWord(scs.fpcar()));
      } else {
        raiseFault(kBusFault, cfsr::LSPERR, pc, "lazy FP save failed at " + hexWord(scs.fpcar()));
      }
      return;
    }
  }
  if (!(r(UC_ARM_REG_CONTROL) & 4u)) {
    CoreMode m = core_mode->read();
    m.fpca = true;
    setMode(m);
    if (value & fpccr::ASPEN) {
      w(UC_ARM_REG_FPSCR, scs.fpdscr());
    } else {
      // Without ASPEN the instruction runs with no context made active:
      // run it alone with FPCA set (so the engine does not make one
      // itself), then clear FPCA again.
      fp_step_clears_fpca = true;
    }
  }
  fpca = true;
  fpca_known = true;
}

void Board::Impl::fpAfterSingleStep() {
  fp_step_clears_fpca = false;
  CoreMode m = core_mode->read();
  m.fpca = false;
  setMode(m);
}

// ------------------------------------------------------------------ return

void Board::Impl::exceptionReturn(uint32_t exc_return_value) {
  // ExceptionReturn (B1.5.8), from handler mode.
  if (nvic.activeCount() == 0) {
    raiseFault(kUsageFault, cfsr::INVPC, exc_return_value & ~1u,
               "EXC_RETURN " + hexWord(exc_return_value) + " in thread mode");
    return;
  }
  const bool to_thread = exc_return_value & exc_return::MODE;
  const bool on_psp = exc_return_value & exc_return::SPSEL;
  const bool fp_frame = !(exc_return_value & exc_return::FTYPE);
  const int nested = nvic.activeCount();
  const bool valid = (exc_return_value & exc_return::FIXED_MASK) == (exc_return::BASE & exc_return::FIXED_MASK) &&
                     !(on_psp && !to_thread);
  const bool nonbase_thread = scs.ccr() & ccr_bits::NONBASETHRDENA;
  if (!valid || (to_thread && nested != 1 && !nonbase_thread) || (!to_thread && nested == 1)) {
    raiseFault(kUsageFault, cfsr::INVPC, r(UC_ARM_REG_PC), "bad EXC_RETURN " + hexWord(exc_return_value));
    return;
  }
  for (auto &s : spans)
    if (s.open && s.handler && s.depth == static_cast<size_t>(nvic.activeCount())) closeSpan(s, instructions);
  if (observer) observer->exceptionReturn(cycles, instructions);
  const Nvic::Activation a = nvic.complete();
  preempted[static_cast<size_t>(nvic.activeCount())] += instructions - a.tag;
  // DeActivate: FAULTMASK clears on every return but from NMI.
  if (a.exception != kNmi) w(UC_ARM_REG_FAULTMASK, 0);

  // Tail-chaining: an exception pending that can preempt the context being
  // returned to runs next on the same frame, nothing unstacked.
  int prio = 0;
  const int next = nvic.highestPending(&prio);
  if (next != 0 && prio < executionPriority(true)) {
    cycles += kTailChainCycles;
    ++exception_entries;
    startHandler(next, exc_return_value);
    return;
  }

  // PopStack.
  const uint32_t frame = to_thread && on_psp ? core_mode->psp() : core_mode->msp();
  uint32_t words[8] = {};
  const bool privileged = !to_thread || !core_mode->read().npriv;
  if (mpu_on && !stackAllowed(frame, fp_frame ? kExtendedFrame : kBasicFrame, MpuRegions::Access::Read, privileged)) {
    unstackingFault(exc_return_value, true, "unstacking the MPU does not allow at SP " + hexWord(frame));
    return;
  }
  if (uc_mem_read(uc, frame, words, sizeof words) != UC_ERR_OK) {
    unstackingFault(exc_return_value, false, "unstacking failed at SP " + hexWord(frame));
    return;
  }
  if (fp_frame) {
    uint32_t value = scs.fpccr();
    if (value & fpccr::LSPACT) {
      // Never saved: the registers still hold the interrupted context's.
      scs.setFpccr(value & ~fpccr::LSPACT);
    } else if (!restoreFpContext(frame + kFrameFp)) {
      unstackingFault(exc_return_value, false, "unstacking the FP context failed at " + hexWord(frame + kFrameFp));
      return;
    }
  }
  const uint32_t psr = words[7];
  const uint32_t size = fp_frame ? kExtendedFrame : kBasicFrame;
  const uint32_t sp = frame + size + ((psr & kXpsrRealigned) ? 4u : 0u);
  w(UC_ARM_REG_R0, words[0]);
  w(UC_ARM_REG_R1, words[1]);
  w(UC_ARM_REG_R2, words[2]);
  w(UC_ARM_REG_R3, words[3]);
  w(UC_ARM_REG_R12, words[4]);
  w(UC_ARM_REG_LR, words[5]);
  if (to_thread && on_psp) {
    core_mode->setPsp(sp);
  } else {
    core_mode->setMsp(sp);
  }
  CoreMode m = core_mode->read();
  m.ipsr = psr & kIpsrMask;
  m.spsel = to_thread && on_psp;
  m.fpca = fp_frame;
  setMode(m);
  w(UC_ARM_REG_XPSR, (psr & ~kXpsrRealigned) | kXpsrThumb);
  w(UC_ARM_REG_PC, words[6] & ~1u);
  cycles += kReturnCycles;
  // SLEEPONEXIT: back in thread mode, the core sleeps before the thread
  // runs again, as after a WFI.
  if (to_thread && scs.sleepOnExit()) sleepAfter(Hint::Wfi);
}

void Board::Impl::unstackingFault(uint32_t exc_return_value, bool mpu, const std::string &what) {
  // A fault while unstacking (B1.5.8): the return has deactivated its
  // exception; the BusFault is taken as a tail-chain, on the same frame and
  // with the same EXC_RETURN, at the priority of the context returned to
  // (HardFault when it cannot preempt that).
  nvic.recordFault(mpu ? cfsr::MUNSTKERR : cfsr::UNSTKERR);
  const int context_priority = executionPriority(true);
  const int target = nvic.escalate(mpu ? kMemManage : kBusFault, context_priority);
  if (target == 0) {
    lockup = true;
    fault_detail = what + ": lockup";
    return;
  }
  fault_detail = what;
  cycles += kTailChainCycles;
  ++exception_entries;
  startHandler(target, exc_return_value);
}

// ------------------------------------------------------------------ sleep

bool Board::Impl::takeEvent() {
  if (scs.sevOnPend() && nvic.pendCount() != pends_seen) event_register = true;
  pends_seen = nvic.pendCount();
  const bool was = event_register;
  event_register = false;
  return was;
}

void Board::Impl::sleepAfter(Hint hint) {
  // WFE with the event register set clears it and goes on; otherwise the
  // core sleeps until wakes() (checked before it sleeps a single cycle).
  if (hint == Hint::Wfe && takeEvent()) return;
  sleeping = hint;
  // With SLEEPDEEP the power controller says which deep sleep it is
  // (RM0090, the low-power modes): the one place the engine asks it.
  if (scs.sleepDeep() && chip.pwr()) {
    stop_woken = false;
    in_stop = chip.pwr()->enterDeepSleep(cycles) == DeepSleep::Stop;
  }
}

bool Board::Impl::wakes() {
  // An exception that would preempt if PRIMASK were clear wakes WFI and
  // WFE alike (when PRIMASK holds it back it stays pending); SEVONPEND
  // events wake WFE only.
  if (deepAsleep()) return false;
  int prio = 0;
  if (nvic.highestPending(&prio) != 0 && prio < executionPriority(true, true)) return true;
  return sleeping == Hint::Wfe && takeEvent();
}

void Board::Impl::raiseFault(int e, uint32_t cfsr_bits, uint32_t return_pc, const std::string &what) {
  nvic.recordFault(cfsr_bits);
  const int current = executionPriority(true);
  const int target = nvic.escalate(e, current);
  if (target == 0) {
    lockup = true;
    fault_detail =
        what + " at " + hexWord(return_pc) + " while the priority was " + std::to_string(current) + ": lockup";
    return;
  }
  fault_detail = what + " at " + hexWord(return_pc) + (target != e ? " (escalated to HardFault)" : "");
  enterException(target, return_pc, false);
}

// ------------------------------------------------------------------ spans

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
    if (s.handler || s.return_addr != addr || s.depth != static_cast<size_t>(nvic.activeCount())) continue;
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
  s.depth = static_cast<size_t>(nvic.activeCount());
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
