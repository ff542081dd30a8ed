// Faults at the instruction that makes them: which instruction of a block
// made the access the engine failed.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <vector>

#include "engine/impl.h"
#include "engine/instruction_timing.h"

namespace boardsim {

uint32_t Board::Impl::faultingInstruction(uint32_t start, uint32_t address) {
  // The engine fails an access before the instruction that makes it and
  // leaves the PC at the start of its block (or older), with the registers
  // as that instruction sees them (the ones before it have run): the
  // instruction is the first of the block whose operands reach the address.
  // When none does (code the decoder does not know), the block's start is
  // the best there is.
  const std::optional<size_t> i = instructionReaching(address, uint64_t{address} + 1);
  return i ? runningBlockCode()->insns[*i].address : start;
}

// ------------------------------------------------------------------ traps

namespace {

constexpr int kSp = 13, kPc = 15;

// Whether the instruction at the hook runs: outside an IT block always, in
// one when ITSTATE's condition holds for the flags.
bool conditionPasses(uint32_t xpsr) {
  const uint32_t it = ((xpsr >> 8) & 0xFCu) | ((xpsr >> 25) & 3u);
  if ((it & 0xFu) == 0) return true;
  const uint32_t cond = it >> 4;
  const bool n = xpsr & (1u << 31), z = xpsr & (1u << 30), c = xpsr & (1u << 29), v = xpsr & (1u << 28);
  bool pass = false;
  switch (cond >> 1) {
    case 0: pass = z; break;
    case 1: pass = c; break;
    case 2: pass = n; break;
    case 3: pass = v; break;
    case 4: pass = c && !z; break;
    case 5: pass = n == v; break;
    case 6: pass = !z && n == v; break;
    default: pass = true; break;
  }
  return (cond & 1u) && cond != 0xFu ? !pass : pass;
}

void onTrapCheck(uc_engine *uc, uint64_t address, uint32_t, void *user) {
  Board::Impl &b = *static_cast<Board::Impl *>(user);
  const auto it = b.trap_checks.find(static_cast<uint32_t>(address));
  if (it == b.trap_checks.end()) return;
  const Board::Impl::TrapCheck &c = it->second;
  if (c.divide && !b.div0_trap) return;
  // Code in RAM may have changed under the check since it was added.
  if (b.codeHalf(static_cast<uint32_t>(address)) != c.first_half) return;
  uint32_t reg = 0, xpsr = 0;
  uc_reg_read(uc, engineRegister(c.reg), &reg);
  if (c.divide ? reg != 0 : (reg & c.align_mask) == 0) return;
  uc_reg_read(uc, UC_ARM_REG_XPSR, &xpsr);
  if (!conditionPasses(xpsr)) return;
  // Stopped here, before the instruction runs: the PC is its address.
  b.stopFor(stop::Trap{static_cast<uint32_t>(address), c.divide ? cfsr::DIVBYZERO : cfsr::UNALIGNED});
}

}  // namespace

bool Board::Impl::trapCandidate(uint16_t hw, uint16_t hw2, TrapCheck *check) {
  // The accesses that are always word aligned (LDRD, STRD, LDM, STM,
  // LDREX, STREX; halfword for LDREXH, STREXH) and the divides. An access
  // is unaligned exactly when its base register is, as every offset is a
  // multiple of the size; SP- and PC-based ones never are (SP's low bits
  // read zero, a literal's base is aligned).
  int rn = -1;
  uint32_t mask = 3;
  bool divide = false;
  if (!is32Bit(hw)) {
    if ((hw & 0xF000u) == 0xC000u) rn = (hw >> 8) & 7;  // LDM, STM (16-bit)
  } else if ((hw & 0xFFE0u) == 0xE840u) {
    rn = hw & 0xF;  // LDREX, STREX
  } else if ((hw & 0xFFE0u) == 0xE8C0u && ((hw2 >> 4) & 0xFu) == 5u) {
    rn = hw & 0xF;  // LDREXH, STREXH
    mask = 1;
  } else if ((hw & 0xFE40u) == 0xE840u && (hw & 0x0120u) != 0) {
    rn = hw & 0xF;  // LDRD, STRD (immediate)
  } else if ((hw & 0xFFC0u) == 0xE880u || (hw & 0xFFC0u) == 0xE900u) {
    rn = hw & 0xF;  // LDM, STM (IA, DB)
  } else if (((hw & 0xFFF0u) == 0xFB90u || (hw & 0xFFF0u) == 0xFBB0u) && (hw2 & 0xF0F0u) == 0xF0F0u) {
    rn = hw2 & 0xF;  // SDIV, UDIV: the divisor
    divide = true;
  }
  if (rn < 0 || (!divide && (rn == kSp || rn == kPc))) return false;
  check->first_half = hw;
  check->reg = static_cast<uint8_t>(rn);
  check->align_mask = static_cast<uint8_t>(mask);
  check->divide = divide;
  return true;
}

bool Board::Impl::watchTraps(uint32_t start, uint32_t end) {
  // A bounded code hook on each candidate, added the first time its block
  // runs; the engine emits it only into translations made after, so a
  // block that gained one is translated again before it runs.
  bool added = false;
  for (uint32_t a = start; a < end;) {
    const uint16_t hw = codeHalf(a);
    const uint32_t len = is32Bit(hw) ? 4u : 2u;
    TrapCheck c;
    if (trapCandidate(hw, len == 4 ? codeHalf(a + 2) : 0, &c) && !trap_checks.count(a)) {
      trap_checks.emplace(a, c);
      uc_hook h = 0;
      uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void *>(onTrapCheck), this, a, a + len - 1);
      added = true;
    }
    a += len;
  }
  if (added) uc_ctl_remove_cache(uc, start, end);
  return added;
}

// ------------------------------------------------------------------ access checks

namespace {

constexpr uint32_t kPpbBase = 0xE0000000u, kPpbEnd = 0xE0100000u;

bool onCheckedAccess(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t, void *user) {
  Board::Impl &b = *static_cast<Board::Impl *>(user);
  if (b.refused) return true;
  const bool write = type == UC_MEM_WRITE;
  const Board::Impl::AccessFault why =
      b.checkAccess(static_cast<uint32_t>(address), static_cast<unsigned>(size), write);
  if (why == Board::Impl::AccessFault::None) return true;
  b.stopFor(stop::AccessCheck{why == Board::Impl::AccessFault::Unaligned, static_cast<uint32_t>(address)});
  b.refuseNow(static_cast<uint32_t>(address), write);
  return true;
}

}  // namespace

void Board::Impl::updateAccessChecks() {
  unalign_trap = scs.ccr() & ccr_bits::UNALIGN_TRP;
  const bool mpu = scs.mpu().enabled();
  if (mpu != mpu_on) {
    mpu_on = mpu;
    updateHookAttention();
  }
  const bool want = unalign_trap || mpu_on;
  if (want && !access_hook) {
    uc_hook_add(uc, &access_hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(onCheckedAccess), this,
                1, 0);
    dropFastMemoryPath();
  } else if (!want && access_hook) {
    uc_hook_del(uc, access_hook);
    access_hook = 0;
  }
}

void Board::Impl::dropFastMemoryPath() {
  // The engine sends an access through its memory hooks only on its slow
  // path, which its TLB chooses when an entry is filled: entries filled
  // before a hook was added would let accesses bypass it. Changing a
  // region's protection (to what it is) flushes the TLB.
  for (const Refusable &m : memory_ranges) uc_mem_protect(uc, m.base, m.size, m.perms);
}

bool Board::Impl::mpuAllows(uint32_t address, uint32_t size, MpuRegions::Access access, bool is_privileged) const {
  return scs.mpu().check(address, size, access, is_privileged, executionPriority(true) < 0) ==
         MpuRegions::Verdict::Allowed;
}

Board::Impl::AccessFault Board::Impl::checkAccess(uint32_t address, unsigned size, bool write) {
  // UNALIGN_TRP: every halfword or word access must be aligned (the ones
  // that always must are trapped by their instructions).
  if (unalign_trap && size > 1 && (address & (size - 1)) != 0) return AccessFault::Unaligned;
  if (!mpu_on || (address >= kPpbBase && address < kPpbEnd)) return AccessFault::None;
  const MpuRegions::Access access = write ? MpuRegions::Access::Write : MpuRegions::Access::Read;
  if (!mpuGranuleAllows(address, access)) return AccessFault::Mpu;
  const uint32_t last = address + (size == 0 ? 0 : size - 1);
  if ((last >> 5) != (address >> 5) && !mpuGranuleAllows(last, access)) return AccessFault::Mpu;
  return AccessFault::None;
}

bool Board::Impl::mpuGranuleAllows(uint32_t address, MpuRegions::Access access) {
  if (!mpu_context_known) {
    // Known again after a slice starts or an MSR or CPS ran: the
    // privilege and the priority's sign change only there.
    const bool priv = privileged(), negative = executionPriority(true) < 0;
    const uint32_t generation = scs.mpu().generation();
    if (priv != mpu_privileged || negative != mpu_negative || generation != mpu_generation) {
      std::fill(mpu_verdicts.begin(), mpu_verdicts.end(), MpuVerdicts{});
      mpu_privileged = priv;
      mpu_negative = negative;
      mpu_generation = generation;
    }
    mpu_context_known = true;
  }
  const uint32_t granule = address >> 5;
  MpuVerdicts &v = mpu_verdicts[granule % kMpuVerdicts];
  if (v.granule != granule) {
    const uint32_t base = granule << 5;
    const MpuRegions &mpu = scs.mpu();
    v.granule = granule;
    v.allow = 0;
    for (MpuRegions::Access a : {MpuRegions::Access::Read, MpuRegions::Access::Write, MpuRegions::Access::Fetch})
      if (mpu.check(base, 1, a, mpu_privileged, mpu_negative) == MpuRegions::Verdict::Allowed)
        v.allow |= static_cast<uint8_t>(1u << static_cast<unsigned>(a));
  }
  return v.allow & (1u << static_cast<unsigned>(access));
}

void Board::Impl::refuseNow(uint32_t address, bool write) {
  // As a refusing model's access: without the permission the engine fails
  // the access itself, before it has any effect.
  for (const Refusable &m : memory_ranges) {
    if (address - m.base >= m.size) continue;
    uc_mem_protect(uc, m.base, m.size, m.perms & ~(write ? UC_PROT_WRITE : UC_PROT_READ));
    refused = &m;
    return;
  }
}

bool Board::Impl::mpuFetchFaults(uint32_t addr) {
  // Checked as a block starts, at its first instruction: a block that runs
  // on across a region boundary into code the MPU does not let run faults
  // only when a block starts there (the engine rarely makes one so long).
  return !mpuGranuleAllows(addr, MpuRegions::Access::Fetch);
}

}  // namespace boardsim
