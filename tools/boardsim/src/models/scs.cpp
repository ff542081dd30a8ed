// System control space registers (ARMv7-M: the NVIC, the SCB, the MPU, the
// FPU's registers, DEMCR), at offsets from 0xE000E000, over the exception
// state of the Nvic.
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
  MPU_TYPE = 0xD90,
  CPACR = 0xD88,
  DEMCR = 0xDFC,
  STIR = 0xF00,
  FPCCR = 0xF34,
  FPCAR = 0xF38,
  FPDSCR = 0xF3C,
  MVFR0 = 0xF40,
  MVFR1 = 0xF44,
};
constexpr uint16_t kNvicGroups = 8;                  // ISER0..7 and the like
constexpr uint16_t kIprWords = (kIrqCount + 3) / 4;  // IPR0..20: the lines this chip has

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

/// The SHCSR bits that show an exception active or pended, by exception number.
struct StateBit {
  int exception;
  uint32_t bit;
};
constexpr StateBit kActiveBits[] = {{kMemManage, shcsr::MEMFAULTACT},   {kBusFault, shcsr::BUSFAULTACT},
                                    {kUsageFault, shcsr::USGFAULTACT},  {kSvCall, shcsr::SVCALLACT},
                                    {kDebugMonitor, shcsr::MONITORACT}, {kPendSv, shcsr::PENDSVACT},
                                    {kSysTick, shcsr::SYSTICKACT}};
constexpr StateBit kPendedBits[] = {{kUsageFault, shcsr::USGFAULTPENDED},
                                    {kMemManage, shcsr::MEMFAULTPENDED},
                                    {kBusFault, shcsr::BUSFAULTPENDED},
                                    {kSvCall, shcsr::SVCALLPENDED}};
constexpr StateBit kFaultEnables[] = {
    {kMemManage, shcsr::MEMFAULTENA}, {kBusFault, shcsr::BUSFAULTENA}, {kUsageFault, shcsr::USGFAULTENA}};

/// The exception of a priority byte's position: IPRn holds device
/// interrupts 4n..4n+3, SHPR1..3 the system handlers 4..15.
int priorityException(uint32_t offset, unsigned byte) {
  if (offset >= IPR && offset < IPR + 4u * kIprWords)
    return 16 + static_cast<int>(offset - IPR) + static_cast<int>(byte);
  return 4 + static_cast<int>(offset - SHPR1) + static_cast<int>(byte);
}

}  // namespace

static_assert(MpuRegions::kAliasEnd == 11 * 4, "the MPU's eleven registers, TYPE to RASR_A3");

template <>
struct RegisterTable<Scs> {
  using R = Register<Scs>;
  // ISER..IABR: one bit per interrupt, 32 a word; their state is the
  // Nvic's. IPR and SHPR: a priority a byte, byte-addressable. The fault
  // status registers clear by writing one (their bits are the Nvic's).
  static constexpr R kRows[] = {
      R(ICTR, "ICTR").reset(ictr::INTLINESNUM),
      R(ISER, "ISER#").array(kNvicGroups).onRead(&Scs::nvicBitsRead).onWrite(&Scs::nvicBitsWritten),
      R(ICER, "ICER#").array(kNvicGroups).onRead(&Scs::nvicBitsRead).onWrite(&Scs::nvicBitsWritten),
      R(ISPR, "ISPR#").array(kNvicGroups).onRead(&Scs::nvicBitsRead).onWrite(&Scs::nvicBitsWritten),
      R(ICPR, "ICPR#").array(kNvicGroups).onRead(&Scs::nvicBitsRead).onWrite(&Scs::nvicBitsWritten),
      R(IABR, "IABR#").array(kNvicGroups).onRead(&Scs::nvicBitsRead),
      R(IPR, "IPR#").array(kIprWords).onRead(&Scs::priorityRead).onWrite(&Scs::priorityWritten),
      R(CPUID, "CPUID").reset(cpuid::VALUE),
      R(ICSR, "ICSR").onRead(&Scs::icsrRead).onWrite(&Scs::icsrWritten),
      R(VTOR, "VTOR").rw(vtor::TBLOFF),
      R(AIRCR, "AIRCR").onRead(&Scs::aircrRead).onWrite(&Scs::aircrWritten),
      R(SCR, "SCR").rw(scr::WRITABLE),
      R(CCR, "CCR").reset(ccr::RESET).rw(ccr::WRITABLE),
      R(SHPR1, "SHPR1").onRead(&Scs::priorityRead).onWrite(&Scs::priorityWritten),
      R(SHPR1 + 4, "SHPR2").onRead(&Scs::priorityRead).onWrite(&Scs::priorityWritten),
      R(SHPR1 + 8, "SHPR3").onRead(&Scs::priorityRead).onWrite(&Scs::priorityWritten),
      R(SHCSR, "SHCSR").onRead(&Scs::shcsrRead).onWrite(&Scs::shcsrWritten),
      R(CFSR, "CFSR").onRead(&Scs::faultRead).onWrite(&Scs::faultWritten),
      R(HFSR, "HFSR").onRead(&Scs::faultRead).onWrite(&Scs::faultWritten),
      R(DFSR, "DFSR"),  // no debug events
      R(MMFAR, "MMFAR").onRead(&Scs::faultRead).onWrite(&Scs::faultWritten),
      R(BFAR, "BFAR").onRead(&Scs::faultRead).onWrite(&Scs::faultWritten),
      R(AFSR, "AFSR"),  // no auxiliary faults
      R(CPACR, "CPACR").rw(cpacr::WRITABLE),
      // The MPU's registers, RBAR and RASR with their three aliases.
      R(MPU_TYPE + 0x0, "MPU_TYPE").onRead(&Scs::mpuRead).onWrite(&Scs::mpuWritten),
      R(MPU_TYPE + 0x4, "MPU_CTRL").onRead(&Scs::mpuRead).onWrite(&Scs::mpuWritten),
      R(MPU_TYPE + 0x8, "MPU_RNR").onRead(&Scs::mpuRead).onWrite(&Scs::mpuWritten),
      R(MPU_TYPE + 0xc, "MPU_RBAR").onRead(&Scs::mpuRead).onWrite(&Scs::mpuWritten),
      R(MPU_TYPE + 0x10, "MPU_RASR").onRead(&Scs::mpuRead).onWrite(&Scs::mpuWritten),
      R(MPU_TYPE + 0x14, "MPU_RBAR_A1").onRead(&Scs::mpuRead).onWrite(&Scs::mpuWritten),
      R(MPU_TYPE + 0x18, "MPU_RASR_A1").onRead(&Scs::mpuRead).onWrite(&Scs::mpuWritten),
      R(MPU_TYPE + 0x1c, "MPU_RBAR_A2").onRead(&Scs::mpuRead).onWrite(&Scs::mpuWritten),
      R(MPU_TYPE + 0x20, "MPU_RASR_A2").onRead(&Scs::mpuRead).onWrite(&Scs::mpuWritten),
      R(MPU_TYPE + 0x24, "MPU_RBAR_A3").onRead(&Scs::mpuRead).onWrite(&Scs::mpuWritten),
      R(MPU_TYPE + 0x28, "MPU_RASR_A3").onRead(&Scs::mpuRead).onWrite(&Scs::mpuWritten),
      R(DEMCR, "DEMCR").rw(demcr::WRITABLE),
      R(STIR, "STIR").onWrite(&Scs::stirWritten),
      R(FPCCR, "FPCCR").reset(fpccr::RESET).rw(fpccr::WRITABLE),
      R(FPCAR, "FPCAR").rw(fpcar::ADDRESS),
      R(FPDSCR, "FPDSCR").rw(fpdscr::WRITABLE),
      R(MVFR0, "MVFR0").reset(mvfr::MVFR0_VALUE),
      R(MVFR1, "MVFR1").reset(mvfr::MVFR1_VALUE),
  };
};

std::unique_ptr<Model> makeScs(const ModelArgs &args) {
  return makePart<Scs>(args, [](ChipParts &p, Scs &m) { p.scs = &m; });
}

Scs::Scs(const ModelArgs &args)
    : TableModel(args),
      vtor_(reg(VTOR)),
      scr_(reg(SCR)),
      ccr_(reg(CCR)),
      cpacr_(reg(CPACR)),
      demcr_(reg(DEMCR)),
      fpccr_(reg(FPCCR)),
      fpcar_(reg(FPCAR)),
      fpdscr_(reg(FPDSCR)) {
  reset();
}

void Scs::reset() {
  TableModel::reset();
  nvic_.reset();
  mpu_.reset();
}

void Scs::write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) {
  TableModel::write(offset, size, value, cycle);
  host_.exceptionsChanged();
}

bool Scs::refuses(uint32_t offset, unsigned, bool write, uint64_t) const {
  if (host_.privileged()) return false;
  return !(write && (offset & ~3u) == STIR && (ccr_ & ccr::USERSETMPEND));
}

bool Scs::sleepOnExit() const { return scr_ & scr::SLEEPONEXIT; }
bool Scs::sevOnPend() const { return scr_ & scr::SEVONPEND; }
bool Scs::sleepDeep() const { return scr_ & scr::SLEEPDEEP; }
bool Scs::traceEnabled() const { return demcr_ & demcr::TRCENA; }
bool Scs::monitorEnabled() const { return demcr_ & demcr::MON_EN; }

uint32_t Scs::nvicBitsRead(const RegisterAccess &a) {
  const uint32_t kind = (a.offset - ISER) / 0x80;  // 0 ISER, 1 ICER, 2 ISPR, 3 ICPR, 4 IABR
  uint32_t v = 0;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    const uint32_t irq = a.index * 32 + bit;
    if (irq >= kIrqCount) break;
    const int e = static_cast<int>(irq) + 16;
    const bool on = kind <= 1 ? nvic_.enabled(static_cast<int>(irq)) : kind <= 3 ? nvic_.pending(e) : nvic_.active(e);
    if (on) v |= 1u << bit;
  }
  return v;
}

void Scs::nvicBitsWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  // Only the ones written act (set or clear), in the lanes written.
  const uint32_t kind = (a.offset - ISER) / 0x80;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    const uint32_t irq = a.index * 32 + bit;
    if (irq >= kIrqCount || !(written & (1u << bit))) continue;
    const int e = static_cast<int>(irq) + 16;
    if (kind == 0) nvic_.enable(static_cast<int>(irq), true);
    if (kind == 1) nvic_.enable(static_cast<int>(irq), false);
    if (kind == 2) nvic_.pend(e);
    if (kind == 3) nvic_.clearPending(e);
  }
}

uint32_t Scs::priorityRead(const RegisterAccess &a) {
  uint32_t v = 0;
  for (unsigned b = 0; b < 4; ++b) v |= uint32_t{nvic_.priorityByte(priorityException(a.offset, b))} << (8 * b);
  return v;
}

void Scs::priorityWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  // One priority a byte: the bytes the access covers, their implemented
  // bits kept by the Nvic.
  for (unsigned b = 0; b < 4; ++b)
    if ((a.lanes >> (8 * b)) & 0xFFu)
      nvic_.setPriorityByte(priorityException(a.offset, b), static_cast<uint8_t>(written >> (8 * b)));
}

uint32_t Scs::icsrRead(const RegisterAccess &) {
  uint32_t v = static_cast<uint32_t>(nvic_.current()) & icsr::VECTACTIVE;
  if (nvic_.activeCount() <= 1) v |= icsr::RETTOBASE;
  v |= (static_cast<uint32_t>(nvic_.highestPending(nullptr)) << icsr::VECTPENDING_POS) & icsr::VECTPENDING;
  for (int irq = 0; irq < kIrqCount; ++irq)
    if (nvic_.pendingBit(irq + 16) || nvic_.level(irq)) v |= icsr::ISRPENDING;
  if (nvic_.pendingBit(kSysTick)) v |= icsr::PENDSTSET;
  if (nvic_.pendingBit(kPendSv)) v |= icsr::PENDSVSET;
  if (nvic_.pendingBit(kNmi)) v |= icsr::NMIPENDSET;
  return v;
}

void Scs::icsrWritten(const RegisterAccess &, uint32_t, uint32_t written) {
  if (written & icsr::NMIPENDSET) nvic_.pend(kNmi);
  if (written & icsr::PENDSVSET) nvic_.pend(kPendSv);
  if (written & icsr::PENDSVCLR) nvic_.clearPending(kPendSv);
  if (written & icsr::PENDSTSET) nvic_.pend(kSysTick);
  if (written & icsr::PENDSTCLR) nvic_.clearPending(kSysTick);
}

uint32_t Scs::aircrRead(const RegisterAccess &) {
  return aircr::VECTKEYSTAT << aircr::VECTKEY_POS | nvic_.prigroup() << aircr::PRIGROUP_POS;
}

void Scs::aircrWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  // Writes without the key (a whole word's upper half) are ignored.
  if (a.lanes != 0xFFFFFFFFu || (written >> aircr::VECTKEY_POS) != aircr::VECTKEY) return;
  nvic_.setPrigroup((written & aircr::PRIGROUP) >> aircr::PRIGROUP_POS);
  if (written & aircr::SYSRESETREQ) host_.requestSystemReset(ResetCause::Software);
}

uint32_t Scs::shcsrRead(const RegisterAccess &) {
  uint32_t v = 0;
  for (const StateBit &b : kFaultEnables)
    if (nvic_.faultEnabled(b.exception)) v |= b.bit;
  for (const StateBit &b : kActiveBits)
    if (nvic_.active(b.exception)) v |= b.bit;
  for (const StateBit &b : kPendedBits)
    if (nvic_.pendingBit(b.exception)) v |= b.bit;
  return v;
}

void Scs::shcsrWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  // The enables are kept; the active and pended bits follow the state.
  const uint32_t now = (shcsrRead(a) & ~a.lanes) | written;
  for (const StateBit &b : kFaultEnables) nvic_.enableFault(b.exception, now & b.bit);
}

uint32_t Scs::faultRead(const RegisterAccess &a) {
  switch (a.offset) {
    case CFSR: return nvic_.cfsr();
    case HFSR: return nvic_.hfsr();
    case MMFAR: return nvic_.mmfar();
    default: return nvic_.bfar();
  }
}

void Scs::faultWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  switch (a.offset) {
    case CFSR: nvic_.clearCfsr(written); break;  // write one to clear
    case HFSR: nvic_.clearHfsr(written); break;
    case MMFAR: nvic_.setMemManageAddress((nvic_.mmfar() & ~a.lanes) | written); break;
    default: nvic_.setBusFaultAddress((nvic_.bfar() & ~a.lanes) | written); break;
  }
}

void Scs::stirWritten(const RegisterAccess &, uint32_t, uint32_t written) {
  if ((written & stir::INTID) < kIrqCount) nvic_.pend(static_cast<int>(written & stir::INTID) + 16);
}

uint32_t Scs::mpuRead(const RegisterAccess &a) { return mpu_.read(a.offset - MPU_TYPE); }

void Scs::mpuWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  const uint32_t at = a.offset - MPU_TYPE;
  mpu_.write(at, (mpu_.read(at) & ~a.lanes) | written);
}

}  // namespace boardsim
