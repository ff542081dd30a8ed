// What a debugger needs of the engine: code breakpoints as the engine's exit
// addresses, data watches as memory hooks bounded to the watched bytes that
// refuse the matching access so the core stops before its instruction, the
// special and FPU registers, and single steps. The run loop calls in here
// at a few points only (emulateSlice, run); with nothing set it pays one
// flag test per slice.
#include <algorithm>
#include <cstring>

#include "engine/impl.h"
#include "engine/instruction_timing.h"

namespace boardsim {
namespace {

// An access touches at most 8 bytes (a doubleword FP load or store); the
// engine bounds a hook by an access's first byte, so the hook starts this
// much before the watched range to see the accesses that overlap its start.
constexpr uint32_t kLongestAccess = 8;

// Whether a Thumb memory instruction (first halfword hw) reads memory: the
// L bit of its encoding group (ARMv7-M A5.2 and A5.3).
bool isLoad(uint16_t hw, bool wide) {
  if (wide) return hw & (1u << 4);  // LDM/STM, LDRD/STRD, LDREX/STREX, loads and stores, VLDR/VSTR...
  if ((hw >> 12) == 0x5) return ((hw >> 9) & 7u) >= 3;  // register offset: STR, STRH, STRB, then the loads
  if ((hw >> 11) == 0x9) return true;                   // LDR literal
  return hw & (1u << 11);                               // immediate offset, halfword, SP-relative, PUSH/POP, STM/LDM
}

bool onWatch(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t, void *user) {
  auto *watch = static_cast<Board::Impl::Watch *>(user);
  watch->impl->watchAccess(*watch, type == UC_MEM_WRITE, static_cast<uint32_t>(address), static_cast<uint32_t>(size));
  return true;
}

}  // namespace

void Board::Impl::watchAccess(Watch &watch, bool write, uint32_t address, uint32_t size) {
  DebugState &d = debug;
  // An access the chip refuses already (a bus fault) is not stopped here
  // too: one permission taken away at a time.
  if (!d.active || d.skip_watches || d.stop.watch || refused) return;
  if (write ? !watch.write : !watch.read) return;
  const uint64_t end = uint64_t{address} + size;
  if (end <= watch.begin || address >= watch.end) return;
  d.stop.watch = true;
  d.stop.watch_id = watch.id;
  d.stop.data_address = std::max(address, watch.begin);
  d.stop.watch_write = write;
  // The accessing instruction, from the registers as they are now (the
  // engine brings them up to date before a memory access): the first data
  // access of the running block that covers the address.
  std::optional<uint32_t> at;
  if (address != 0) {
    const std::optional<size_t> i = instructionReaching(address, end, 0, [&](const InstructionInfo &insn) {
      return isLoad(codeHalf(insn.address), insn.size == 4) != write;  // not the other direction
    });
    if (i) at = runningBlockCode()->insns[*i].address;
  }
  // Refused as a model refuses an access: the engine fails it before it
  // happens, before the instruction (restoreRefused gives the permission
  // back after the slice). Not found (an access the decoder does not
  // resolve): the access goes ahead and the run stops at the end of the
  // block.
  if (at) refuseNow(address, write);
  stopFor(stop::Watch{at && refused ? *at : 0});
}

void Board::Impl::debugSliceExits(uint32_t pc, bool stepping_off, std::vector<uint64_t> *exits) {
  DebugState &d = debug;
  if (!d.active) return;
  d.excluded = false;
  // Watches are skipped for the stepped-off instruction only.
  if (!stepping_off) d.skip_watches = false;
  for (uint64_t e : d.breakpoints) {
    if (stepping_off && e == pc) {
      // Its instruction runs now; its translation is dropped after the
      // slice so the breakpoint holds the next time.
      d.excluded = true;
      continue;
    }
    exits->push_back(e);
  }
}

void Board::Impl::debugAfterSlice(uint32_t pc, uc_err err, const StopCause &cause) {
  DebugState &d = debug;
  if (!d.active) return;
  d.skip_watches = false;
  if (d.excluded) {
    uc_ctl_remove_cache(uc, pc, pc + 2);
    d.excluded = false;
  }
  const uint32_t now = r(UC_ARM_REG_PC);
  if (err == UC_ERR_OK && std::holds_alternative<std::monostate>(cause) && !d.stop.watch &&
      std::binary_search(d.breakpoints.begin(), d.breakpoints.end(), uint64_t{now}))
    d.stop.breakpoint = true;
}

RunResult Board::Impl::debugRunGoal(const Goal &goal, bool step_off, bool ignore_watches) {
  DebugState &d = debug;
  d.stop = DebugStop{};
  d.active = true;
  d.step_off = step_off;
  d.skip_watches = ignore_watches;
  RunResult result = run(goal);
  d.active = false;
  d.step_off = false;
  d.skip_watches = false;
  if ((d.stop.breakpoint || d.stop.watch) && result.reason == StopReason::CycleLimit)
    result.reason = StopReason::AddressReached;
  return result;
}

// ------------------------------------------------------------------ Board

void Board::setBreakpoints(std::vector<uint32_t> addresses) {
  Impl &b = *impl_;
  std::vector<uint64_t> now;
  for (uint32_t a : addresses) now.push_back(a & ~1u);
  std::sort(now.begin(), now.end());
  now.erase(std::unique(now.begin(), now.end()), now.end());
  // The engine checks its exits when it translates: the translations
  // around every address that comes or goes are dropped.
  std::vector<uint64_t> changed;
  std::set_symmetric_difference(now.begin(), now.end(), b.debug.breakpoints.begin(), b.debug.breakpoints.end(),
                                std::back_inserter(changed));
  for (uint64_t a : changed) uc_ctl_remove_cache(b.uc, a, a + 2);
  b.debug.breakpoints = std::move(now);
}

std::optional<int> Board::addWatch(uint32_t address, uint32_t length, bool write, bool read) {
  Impl &b = *impl_;
  if (length == 0 || length > 0x80000000u || uint64_t{address} + length > 0x100000000ull || (!write && !read)) {
    b.fail("watch of " + std::to_string(length) + " bytes at " + hexWord(address) + ": not a range to watch");
    return std::nullopt;
  }
  if (b.debug.watches.size() >= static_cast<size_t>(kMaxWatches)) {
    b.fail("at most " + std::to_string(kMaxWatches) + " watches at once");
    return std::nullopt;
  }
  const Block *line = b.chip.find(address);
  const Block *last = b.chip.find(address + (length - 1));
  if (!line || !last || line->kind == Kind::Alias || line->kind == Kind::Rom) {
    b.fail("watch at " + hexWord(address) + ": " + b.chip.describe(address) + " is not RAM, flash or registers");
    return std::nullopt;
  }
  auto watch = std::make_unique<Impl::Watch>();
  watch->impl = &b;
  watch->id = b.debug.next_watch_id++;
  watch->begin = address;
  watch->end = address + length;
  watch->write = write;
  watch->read = read;
  const int types = (write ? UC_HOOK_MEM_WRITE : 0) | (read ? UC_HOOK_MEM_READ : 0);
  const uint32_t from = address >= kLongestAccess - 1 ? address - (kLongestAccess - 1) : 0;
  if (uc_hook_add(b.uc, &watch->hook, types, reinterpret_cast<void *>(onWatch), watch.get(), from,
                  address + (length - 1)) != UC_ERR_OK) {
    b.fail("the engine takes no memory hook at " + hexWord(address));
    return std::nullopt;
  }
  // Code translated before the hook may reach that memory by its fast path.
  b.flushCode();
  b.debug.watches.push_back(std::move(watch));
  return b.debug.watches.back()->id;
}

bool Board::removeWatch(int id) {
  Impl &b = *impl_;
  auto &ws = b.debug.watches;
  auto it = std::find_if(ws.begin(), ws.end(), [id](const auto &w) { return w->id == id; });
  if (it == ws.end()) return b.fail("no watch " + std::to_string(id));
  uc_hook_del(b.uc, (*it)->hook);
  ws.erase(it);
  // Code translated while a memory hook existed keeps the engine's slow
  // path for its loads and stores: without watches, it is translated anew.
  if (ws.empty()) b.flushCode();
  return true;
}

RunResult Board::debugRun(uint64_t max_cycles, uint64_t until_ps, bool step_off, int uart_port, size_t uart_count,
                          bool handler_loop) {
  Impl &b = *impl_;
  if (uart_port < 0 || uart_port > kUartCount) return b.errorResult("no serial port " + std::to_string(uart_port));
  Impl::Goal g;
  g.max_cycle = b.cycles + max_cycles;
  g.until_ps = until_ps;
  g.uart_port = uart_port;
  g.uart_count = uart_count;
  g.handler_loop = handler_loop;
  return b.debugRunGoal(g, step_off, step_off);
}

RunResult Board::debugStep(bool ignore_watches) {
  Impl &b = *impl_;
  Impl::Goal g;
  g.max_cycle = b.cycles + 1;  // the step's slice stops after one instruction
  g.handler_loop = true;
  return b.debugRunGoal(g, true, ignore_watches);
}

const Board::DebugStop &Board::debugStop() const { return impl_->debug.stop; }

namespace {
bool isRegisters(const Block *b) { return b && (b->kind == Kind::Device || b->kind == Kind::BitBand); }

// The access a debugger makes at a: the widest the alignment and the n
// bytes left allow.
unsigned debugWidth(uint32_t a, size_t n) { return a % 4 == 0 && n >= 4 ? 4 : a % 2 == 0 && n >= 2 ? 2 : 1; }
}  // namespace

size_t Board::debugRead(uint32_t address, void *out, size_t length) {
  Impl &b = *impl_;
  if (b.chip.memoryAt(address, length)) return readBlock(address, out, length) ? length : 0;
  auto *bytes = static_cast<uint8_t *>(out);
  size_t done = 0;
  while (done < length) {
    const uint32_t a = address + static_cast<uint32_t>(done);
    const unsigned size = debugWidth(a, length - done);
    if (const uint8_t *m = b.chip.memoryAt(a, 1)) {
      bytes[done++] = *m;
      continue;
    }
    uint32_t v = 0;
    if (!isRegisters(b.chip.find(a)) || !b.periphRead(a, size, false, &v)) {
      b.fail("debugger read at " + hexWord(a) + ": " + b.chip.describe(a) + " answers nothing there");
      break;
    }
    std::memcpy(bytes + done, &v, size);
    done += size;
  }
  return done;
}

bool Board::debugWrite(uint32_t address, const void *data, size_t length) {
  Impl &b = *impl_;
  const Block *line = b.chip.find(address);
  if (!isRegisters(line)) return writeBlock(address, data, length);
  const auto *bytes = static_cast<const uint8_t *>(data);
  for (size_t done = 0; done < length;) {
    const uint32_t a = address + static_cast<uint32_t>(done);
    const unsigned size = debugWidth(a, length - done);
    uint32_t v = 0;
    std::memcpy(&v, bytes + done, size);
    if (!isRegisters(b.chip.find(a)) || !b.periphWrite(a, size, v, false))
      return b.fail("debugger write at " + hexWord(a) + ": " + b.chip.describe(a) + " takes no write there");
    done += size;
  }
  return true;
}

// ------------------------------------------------------------------ registers

uint32_t Board::specialReg(SpecialReg which) const {
  const Impl &b = *impl_;
  switch (which) {
    // The engine keeps the Thumb state apart and clears it on a PC write
    // without bit 0; the core only ever runs Thumb code (a fault comes
    // first otherwise), so EPSR.T reads 1.
    case SpecialReg::Xpsr: return b.r(UC_ARM_REG_XPSR) | 1u << 24;
    case SpecialReg::Msp: return b.core_mode->msp();
    case SpecialReg::Psp: return b.core_mode->psp();
    case SpecialReg::Primask: return b.r(UC_ARM_REG_PRIMASK) & 1u;
    case SpecialReg::Basepri: return b.r(UC_ARM_REG_BASEPRI) & 0xFFu;
    case SpecialReg::Faultmask: return b.r(UC_ARM_REG_FAULTMASK) & 1u;
    case SpecialReg::Control: return b.core_mode->read().control();
    case SpecialReg::Fpscr: return b.r(UC_ARM_REG_FPSCR);
  }
  return 0;
}

bool Board::setSpecialReg(SpecialReg which, uint32_t value) {
  Impl &b = *impl_;
  // The masks and CONTROL take MSR's rules in the engine: written from a
  // privileged thread state, then the mode is put back.
  const CoreMode mode = b.core_mode->read();
  auto privileged = [&](int id, uint32_t v) {
    const bool unprivileged = mode.ipsr == 0 && mode.npriv;
    if (unprivileged) b.core_mode->write(CoreMode{0, false, mode.spsel, mode.fpca});
    b.w(id, v);
    if (unprivileged) b.core_mode->write(mode);
  };
  switch (which) {
    case SpecialReg::Xpsr: {
      constexpr uint32_t kDebuggerBits = 0xFE0FFC00u;  // APSR flags and GE, EPSR's IT
      const uint32_t xpsr = b.r(UC_ARM_REG_XPSR);
      b.w(UC_ARM_REG_XPSR, (xpsr & ~kDebuggerBits) | (value & kDebuggerBits));
      break;
    }
    case SpecialReg::Msp: b.core_mode->setMsp(value); break;
    case SpecialReg::Psp: b.core_mode->setPsp(value); break;
    case SpecialReg::Primask: privileged(UC_ARM_REG_PRIMASK, value & 1u); break;
    case SpecialReg::Basepri: privileged(UC_ARM_REG_BASEPRI, value & Nvic::kImplementedPriority); break;
    case SpecialReg::Faultmask: privileged(UC_ARM_REG_FAULTMASK, value & 1u); break;
    case SpecialReg::Control: {
      CoreMode next = mode;
      next.npriv = value & 1u;
      if (mode.ipsr == 0) next.spsel = value & 2u;
      next.fpca = value & 4u;
      b.setMode(next);
      b.fpca_known = false;
      break;
    }
    case SpecialReg::Fpscr: b.w(UC_ARM_REG_FPSCR, value); break;
  }
  return true;
}

uint64_t Board::fpReg(int index) const {
  if (index < 0 || index > 15) {
    impl_->fail("no FPU register d" + std::to_string(index));
    return 0;
  }
  uint64_t v = 0;
  uc_reg_read(impl_->uc, UC_ARM_REG_D0 + index, &v);
  return v;
}

bool Board::setFpReg(int index, uint64_t value) {
  if (index < 0 || index > 15) return impl_->fail("no FPU register d" + std::to_string(index));
  uc_reg_write(impl_->uc, UC_ARM_REG_D0 + index, &value);
  return true;
}

}  // namespace boardsim
