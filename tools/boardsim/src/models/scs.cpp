// System control space registers (ARMv7-M: the NVIC, the SCB, the FPU's
// registers, DEMCR), at offsets from 0xE000E000.
#include "models/scs.h"

#include "chip/chip.h"
#include "chip/memory_map.h"

namespace boardsim {
namespace {

enum Offset : uint32_t {
  ICTR = 0x004,
  ISER = 0x100,
  ICER = 0x180,
  ISPR = 0x200,
  ICPR = 0x280,
  IABR = 0x300,
  IPR = 0x400,
  CPUID = 0xD00,
  ICSR = 0xD04,
  VTOR = 0xD08,
  AIRCR = 0xD0C,
  SCR = 0xD10,
  CCR = 0xD14,
  SHPR1 = 0xD18,
  SHCSR = 0xD24,
  CFSR = 0xD28,
  HFSR = 0xD2C,
  DFSR = 0xD30,
  MMFAR = 0xD34,
  BFAR = 0xD38,
  AFSR = 0xD3C,
  CPACR = 0xD88,
  DEMCR = 0xDFC,
  STIR = 0xF00,
  FPCCR = 0xF34,
  FPCAR = 0xF38,
  FPDSCR = 0xF3C,
  MVFR0 = 0xF40,
  MVFR1 = 0xF44,
};
constexpr uint32_t kNvicGroups = 8;            // ISER0..7 and the like
constexpr uint32_t kShprBytes = 12;            // SHPR1..3
constexpr uint32_t kIprEnd = IPR + kIrqCount;  // IPR bytes of the lines this chip has

namespace ictr {
constexpr uint32_t INTLINESNUM = 2;  // up to 96 interrupt lines
}
namespace cpuid {
constexpr uint32_t VALUE = 0x410FC241;  // ARM, r0p1, Cortex-M4
}
namespace icsr {
constexpr uint32_t VECTACTIVE = 0x1FFu, RETTOBASE = 1u << 11, VECTPENDING_POS = 12, VECTPENDING = 0x1FFu << 12,
                   ISRPENDING = 1u << 22, PENDSTCLR = 1u << 25, PENDSTSET = 1u << 26, PENDSVCLR = 1u << 27,
                   PENDSVSET = 1u << 28, NMIPENDSET = 1u << 31;
}
namespace vtor {
constexpr uint32_t TBLOFF = 0x3FFFFE00u;  // 512-byte aligned with 82 lines; bits 30, 31 reserved
}
namespace aircr {
constexpr uint32_t SYSRESETREQ = 1u << 2, PRIGROUP_POS = 8, PRIGROUP = 7u << PRIGROUP_POS, VECTKEY_POS = 16;
constexpr uint32_t VECTKEY = 0x05FA, VECTKEYSTAT = 0xFA05;
}  // namespace aircr
namespace scr {
constexpr uint32_t SLEEPONEXIT = 1u << 1, SLEEPDEEP = 1u << 2, SEVONPEND = 1u << 4;
constexpr uint32_t WRITABLE = SLEEPONEXIT | SLEEPDEEP | SEVONPEND;
}  // namespace scr
namespace ccr {
constexpr uint32_t NONBASETHRDENA = 1u << 0, USERSETMPEND = 1u << 1, UNALIGN_TRP = 1u << 3, DIV_0_TRP = 1u << 4,
                   BFHFNMIGN = 1u << 8, STKALIGN = 1u << 9;
constexpr uint32_t WRITABLE = NONBASETHRDENA | USERSETMPEND | UNALIGN_TRP | DIV_0_TRP | BFHFNMIGN;
constexpr uint32_t RESET = STKALIGN;  // and read-one: the frame is always 8-byte aligned
}  // namespace ccr
namespace shcsr {
constexpr uint32_t MEMFAULTACT = 1u << 0, BUSFAULTACT = 1u << 1, USGFAULTACT = 1u << 3, SVCALLACT = 1u << 7,
                   MONITORACT = 1u << 8, PENDSVACT = 1u << 10, SYSTICKACT = 1u << 11, USGFAULTPENDED = 1u << 12,
                   MEMFAULTPENDED = 1u << 13, BUSFAULTPENDED = 1u << 14, SVCALLPENDED = 1u << 15,
                   MEMFAULTENA = 1u << 16, BUSFAULTENA = 1u << 17, USGFAULTENA = 1u << 18;
constexpr uint32_t ENABLES = MEMFAULTENA | BUSFAULTENA | USGFAULTENA;  // the bits kept; the rest follow the state
}  // namespace shcsr
namespace cpacr {
constexpr uint32_t CP10 = 3u << 20, CP11 = 3u << 22;
constexpr uint32_t WRITABLE = CP10 | CP11;  // the other coprocessors do not exist
}  // namespace cpacr
namespace demcr {
constexpr uint32_t VC_CORERESET = 1u << 0, MON_EN = 1u << 16, TRCENA = 1u << 24;
// VC_CORERESET and the other vector catches (bits 0, 4..10), MON_EN,
// MON_PEND, MON_STEP, MON_REQ (bits 16..19), TRCENA.
constexpr uint32_t WRITABLE = VC_CORERESET | 0x7F0u | MON_EN | (7u << 17) | TRCENA;
static_assert(WRITABLE == 0x010F07F1u);
}  // namespace demcr
namespace stir {
constexpr uint32_t INTID = 0x1FFu;
}
namespace fpccr {
constexpr uint32_t ASPEN = 1u << 31, LSPEN = 1u << 30, WRITABLE = 0xC00001FBu, RESET = ASPEN | LSPEN;
}
namespace fpcar {
constexpr uint32_t ADDRESS = ~7u;
}
namespace fpdscr {
constexpr uint32_t WRITABLE = 0x07C00000u;  // AHP, DN, FZ, RMode
}
namespace mvfr {
// The FPv4-SP unit: single precision, no double, square root and divide.
constexpr uint32_t MVFR0_VALUE = 0x10110021, MVFR1_VALUE = 0x11000011;
}  // namespace mvfr

/// The SHCSR bits that show an exception active, by exception number.
struct ActiveBit {
  int exception;
  uint32_t bit;
};
constexpr ActiveBit kActiveBits[] = {{4, shcsr::MEMFAULTACT}, {5, shcsr::BUSFAULTACT}, {6, shcsr::USGFAULTACT},
                                     {11, shcsr::SVCALLACT},  {12, shcsr::MONITORACT}, {14, shcsr::PENDSVACT},
                                     {15, shcsr::SYSTICKACT}};
constexpr ActiveBit kPendedBits[] = {
    {6, shcsr::USGFAULTPENDED}, {4, shcsr::MEMFAULTPENDED}, {5, shcsr::BUSFAULTPENDED}, {11, shcsr::SVCALLPENDED}};

constexpr int kNmi = 2, kPendSv = 14, kSysTick = 15;
constexpr int kPriorityBits = 4;
constexpr uint8_t kPriorityMask = static_cast<uint8_t>(0xFFu << (8 - kPriorityBits));

constexpr uint32_t kMpuBase = 0xD90;  // MPU_TYPE

bool inNvic(uint32_t offset, uint32_t first) { return offset >= first && offset < first + 4 * kNvicGroups; }

}  // namespace

std::unique_ptr<Model> makeScs(const ModelArgs &args) {
  return makePart<Scs>(args, [](ChipParts &p, Scs &m) { p.scs = &m; });
}

void Scs::reset() {
  pending_.fill(false);
  active_.fill(false);
  enabled_.fill(false);
  level_.fill(false);
  ip_.fill(0);
  shp_.fill(0);
  vtor_ = prigroup_ = scr_ = shcsr_ = cpacr_ = demcr_ = 0;
  ccr_ = ccr::RESET;
  fpccr_ = fpccr::RESET;
  fpcar_ = fpdscr_ = 0;
  vectactive_ = 0;
  cfsr = hfsr = bfar = mmfar = 0;
  mpu_.reset();
}

bool Scs::refuses(uint32_t offset, unsigned, bool write, uint64_t) const {
  if (host_.privileged()) return false;
  return !(write && (offset & ~3u) == STIR && (ccr_ & ccr::USERSETMPEND));
}

bool Scs::sleepOnExit() const { return scr_ & scr::SLEEPONEXIT; }
bool Scs::sevOnPend() const { return scr_ & scr::SEVONPEND; }
bool Scs::sleepDeep() const { return scr_ & scr::SLEEPDEEP; }

bool Scs::decodes(uint32_t offset) const {
  const uint32_t at = offset & ~3u;
  if (at >= kMpuBase && at < kMpuBase + MpuRegions::kAliasEnd) return true;
  if (inNvic(at, ISER) || inNvic(at, ICER) || inNvic(at, ISPR) || inNvic(at, ICPR) || inNvic(at, IABR)) return true;
  if (offset >= IPR && offset < kIprEnd) return true;
  if (at >= SHPR1 && at < SHPR1 + kShprBytes) return true;
  switch (at) {
    case ICTR:
    case CPUID:
    case ICSR:
    case VTOR:
    case AIRCR:
    case SCR:
    case CCR:
    case SHCSR:
    case CFSR:
    case HFSR:
    case DFSR:
    case MMFAR:
    case BFAR:
    case AFSR:
    case CPACR:
    case DEMCR:
    case STIR:
    case FPCCR:
    case FPCAR:
    case FPDSCR:
    case MVFR0:
    case MVFR1: return true;
    default: return false;
  }
}

uint8_t Scs::priorityByte(int exception) const {
  if (exception >= 4 && exception < 16) return shp_[exception - 4];
  if (exception >= 16 && exception < kExceptionCount) return ip_[exception - 16];
  return 0;
}

int Scs::priority(int exception) const {
  if (exception == 1) return -3;
  if (exception == 2) return -2;
  if (exception == 3) return -1;
  // Bits below PRIGROUP + 1 are sub-priority: they order, but never preempt.
  return groupPriority(priorityByte(exception));
}

int Scs::activeCount() const {
  int n = 0;
  for (bool b : active_) n += b;
  return n;
}

int Scs::highestPending(int *prio) const {
  int best = 0, best_group = 1000, best_full = 1000;
  for (int e = 2; e < kExceptionCount; ++e) {
    bool pend = pending_[e];
    if (e >= 16) {
      const int irq = e - 16;
      pend = (pend || (level_[irq] && !active_[e])) && enabled_[irq];
    }
    if (!pend) continue;
    const int group = priority(e);
    const int full = e < 4 ? group : priorityByte(e);
    if (group < best_group || (group == best_group && full < best_full)) {
      best = e;
      best_group = group;
      best_full = full;
    }
  }
  if (prio) *prio = best_group;
  return best;
}

bool Scs::faultEnabled(int exception) const {
  switch (exception) {
    case 4: return shcsr_ & shcsr::MEMFAULTENA;
    case 5: return shcsr_ & shcsr::BUSFAULTENA;
    case 6: return shcsr_ & shcsr::USGFAULTENA;
    default: return true;
  }
}

bool Scs::traceEnabled() const { return demcr_ & demcr::TRCENA; }
bool Scs::monitorEnabled() const { return demcr_ & demcr::MON_EN; }

uint32_t Scs::word(uint32_t at) const {
  if (at >= ISER && at < IPR) {
    const uint32_t group = (at & 0x7Fu) / 4;
    const uint32_t kind = (at - ISER) / 0x80;  // 0 ISER, 1 ICER, 2 ISPR, 3 ICPR, 4 IABR
    uint32_t v = 0;
    for (uint32_t bit = 0; bit < 32; ++bit) {
      const uint32_t irq = group * 32 + bit;
      if (irq >= kIrqCount) break;
      const int e = static_cast<int>(irq) + 16;
      bool on = false;
      if (kind <= 1)
        on = enabled_[irq];
      else if (kind <= 3)
        on = pending_[e] || (level_[irq] && !active_[e]);
      else
        on = active_[e];
      if (on) v |= 1u << bit;
    }
    return v;
  }
  if (at >= IPR && at < kIprEnd) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i)
      if (at - IPR + i < kIrqCount) v |= uint32_t{ip_[at - IPR + i]} << (8 * i);
    return v;
  }
  if (at >= SHPR1 && at < SHPR1 + kShprBytes) {
    const uint32_t b = at - SHPR1;
    return shp_[b] | shp_[b + 1] << 8 | shp_[b + 2] << 16 | uint32_t{shp_[b + 3]} << 24;
  }
  switch (at) {
    case ICTR: return ictr::INTLINESNUM;
    case CPUID: return cpuid::VALUE;
    case ICSR: {
      uint32_t v = static_cast<uint32_t>(vectactive_) & icsr::VECTACTIVE;
      if (activeCount() <= 1) v |= icsr::RETTOBASE;
      v |= (static_cast<uint32_t>(highestPending(nullptr)) << icsr::VECTPENDING_POS) & icsr::VECTPENDING;
      for (int irq = 0; irq < kIrqCount; ++irq)
        if (pending_[irq + 16] || level_[irq]) v |= icsr::ISRPENDING;
      if (pending_[kSysTick]) v |= icsr::PENDSTSET;
      if (pending_[kPendSv]) v |= icsr::PENDSVSET;
      if (pending_[kNmi]) v |= icsr::NMIPENDSET;
      return v;
    }
    case VTOR: return vtor_;
    case AIRCR: return aircr::VECTKEYSTAT << aircr::VECTKEY_POS | prigroup_ << aircr::PRIGROUP_POS;
    case SCR: return scr_;
    case CCR: return ccr_;
    case SHCSR: {
      uint32_t v = shcsr_ & shcsr::ENABLES;
      for (const ActiveBit &a : kActiveBits)
        if (active_[a.exception]) v |= a.bit;
      for (const ActiveBit &p : kPendedBits)
        if (pending_[p.exception]) v |= p.bit;
      return v;
    }
    case CFSR: return cfsr;
    case HFSR: return hfsr;
    case MMFAR: return mmfar;
    case BFAR: return bfar;
    case CPACR: return cpacr_;
    case DEMCR: return demcr_;
    case FPCCR: return fpccr_;
    case FPCAR: return fpcar_;
    case FPDSCR: return fpdscr_;
    case MVFR0: return mvfr::MVFR0_VALUE;
    case MVFR1: return mvfr::MVFR1_VALUE;
    default: return 0;  // DFSR, AFSR: no debug events, no auxiliary faults; STIR is write-only
  }
}

uint32_t Scs::read(uint32_t offset, unsigned size, uint64_t) {
  const uint32_t at = offset & ~3u;
  if (at >= kMpuBase && at < kMpuBase + MpuRegions::kAliasEnd) return laneRead(mpu_.read(at - kMpuBase), offset, size);
  return laneRead(word(at), offset, size);
}

void Scs::write(uint32_t offset, unsigned size, uint32_t value, uint64_t) {
  host_.exceptionsChanged();
  // The priority registers are byte-addressable: one priority per byte.
  if ((offset >= IPR && offset < kIprEnd) || (offset >= SHPR1 && offset < SHPR1 + kShprBytes)) {
    const bool ip = offset < CPUID;
    for (uint32_t i = 0; i < size; ++i) {
      const uint32_t idx = (ip ? offset - IPR : offset - SHPR1) + i;
      const uint8_t byte = static_cast<uint8_t>((value >> (8 * i)) & kPriorityMask);
      if (ip && idx < kIrqCount) ip_[idx] = byte;
      if (!ip && idx < shp_.size()) shp_[idx] = byte;
    }
    return;
  }
  const uint32_t at = offset & ~3u;
  if (at >= kMpuBase && at < kMpuBase + MpuRegions::kAliasEnd) {
    mpu_.write(at - kMpuBase, mergeLanes(mpu_.read(at - kMpuBase), offset, size, value, 0xFFFFFFFFu));
    return;
  }
  const uint32_t lanes = laneValue(offset, value) & laneMask(offset, size);
  // Registers whose written ones act (set, clear, pend) take only the lanes
  // written; the others keep their other lanes.
  const bool acts = (at >= ISER && at < IABR) || at == ICSR || at == CFSR || at == HFSR || at == STIR;
  writeWord(at, acts ? lanes : mergeLanes(word(at), offset, size, value, 0xFFFFFFFFu));
}

void Scs::writeWord(uint32_t at, uint32_t value) {
  if (at >= ISER && at < IABR) {
    const uint32_t group = (at & 0x7Fu) / 4;
    const uint32_t kind = (at - ISER) / 0x80;
    for (uint32_t bit = 0; bit < 32; ++bit) {
      const uint32_t irq = group * 32 + bit;
      if (irq >= kIrqCount || !(value & (1u << bit))) continue;
      if (kind == 0) enabled_[irq] = true;
      if (kind == 1) enabled_[irq] = false;
      if (kind == 2) pend(static_cast<int>(irq) + 16);
      if (kind == 3) pending_[irq + 16] = false;
    }
    return;
  }
  switch (at) {
    case ICSR:
      if (value & icsr::NMIPENDSET) pend(kNmi);
      if (value & icsr::PENDSVSET) pend(kPendSv);
      if (value & icsr::PENDSVCLR) pending_[kPendSv] = false;
      if (value & icsr::PENDSTSET) pend(kSysTick);
      if (value & icsr::PENDSTCLR) pending_[kSysTick] = false;
      break;
    case VTOR: vtor_ = value & vtor::TBLOFF; break;
    case AIRCR:
      if ((value >> aircr::VECTKEY_POS) != aircr::VECTKEY) break;  // writes without the key are ignored
      prigroup_ = (value & aircr::PRIGROUP) >> aircr::PRIGROUP_POS;
      if (value & aircr::SYSRESETREQ) host_.requestSystemReset(ResetCause::Software);
      break;
    case SCR: scr_ = value & scr::WRITABLE; break;
    case CCR: ccr_ = (value & ccr::WRITABLE) | ccr::STKALIGN; break;
    case SHCSR: shcsr_ = value & shcsr::ENABLES; break;
    case CFSR: cfsr &= ~value; break;  // write one to clear
    case HFSR: hfsr &= ~value; break;
    case MMFAR: mmfar = value; break;
    case BFAR: bfar = value; break;
    case CPACR: cpacr_ = value & cpacr::WRITABLE; break;
    case DEMCR: demcr_ = value & demcr::WRITABLE; break;
    case STIR:
      if ((value & stir::INTID) < kIrqCount) pend(static_cast<int>(value & stir::INTID) + 16);
      break;
    case FPCCR: fpccr_ = value & fpccr::WRITABLE; break;
    case FPCAR: fpcar_ = value & fpcar::ADDRESS; break;
    case FPDSCR: fpdscr_ = value & fpdscr::WRITABLE; break;
    default: break;  // read-only: ICTR, CPUID, DFSR, AFSR, MVFR0, MVFR1
  }
}

}  // namespace boardsim
