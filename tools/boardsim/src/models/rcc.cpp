// RCC: the oscillators with their start-up times, the PLLs, the system
// clock switch, the prescalers, the enable and reset registers, the reset
// flags. Register fields by their RM0090 names.
#include "models/rcc.h"

#include <algorithm>

#include "chip/chip.h"
#include "chip/memory_map.h"

namespace boardsim {
namespace {

enum Offset : uint32_t {
  CR = 0x00,
  PLLCFGR = 0x04,
  CFGR = 0x08,
  CIR = 0x0C,
  AHB1RSTR = 0x10,
  AHB2RSTR = 0x14,
  AHB3RSTR = 0x18,
  APB1RSTR = 0x20,
  APB2RSTR = 0x24,
  AHB1ENR = 0x30,
  AHB2ENR = 0x34,
  AHB3ENR = 0x38,
  APB1ENR = 0x40,
  APB2ENR = 0x44,
  AHB1LPENR = 0x50,
  AHB2LPENR = 0x54,
  AHB3LPENR = 0x58,
  APB1LPENR = 0x60,
  APB2LPENR = 0x64,
  BDCR = 0x70,
  CSR = 0x74,
  SSCGR = 0x80,
  PLLI2SCFGR = 0x84,
  NO_ENABLE = 0x88,  // not a register: see Rcc::regs_
};

namespace cr {
constexpr uint32_t HSION = 1u << 0, HSIRDY = 1u << 1, HSITRIM = 0x1Fu << 3, HSICAL = 0xFFu << 8;
constexpr uint32_t HSEON = 1u << 16, HSERDY = 1u << 17, HSEBYP = 1u << 18, CSSON = 1u << 19;
constexpr uint32_t PLLON = 1u << 24, PLLRDY = 1u << 25, PLLI2SON = 1u << 26, PLLI2SRDY = 1u << 27;
// The ready bits and HSICAL are read-only; bits 20..23 and 28..31 reserved.
constexpr uint32_t WRITABLE = HSION | HSITRIM | HSEON | HSEBYP | CSSON | PLLON | PLLI2SON;
constexpr uint32_t RESET = HSION | HSIRDY | (16u << 3);  // HSITRIM 16, HSICAL 0 (factory trimming)
}  // namespace cr

namespace pllcfgr {
constexpr uint32_t PLLM = 0x3Fu, PLLN_POS = 6, PLLN = 0x1FFu << PLLN_POS, PLLP_POS = 16, PLLP = 3u << PLLP_POS;
constexpr uint32_t PLLSRC = 1u << 22, PLLQ = 0xFu << 24;
// Bit 29 is reserved, 1 from reset; it is kept as written, as the library's
// own value (bit 29 clear) reads back. Bits 18..21, 23, 28, 30, 31 reserved.
constexpr uint32_t RESERVED29 = 1u << 29;
constexpr uint32_t WRITABLE = PLLM | PLLN | PLLP | PLLSRC | PLLQ | RESERVED29;
constexpr uint32_t RESET = 0x24003010;  // PLLM 16, PLLN 192, PLLP /2, PLLQ 4
/// PLLP: the division factor of the main PLL's system clock output.
constexpr uint32_t kPllpDivider[4] = {2, 4, 6, 8};
}  // namespace pllcfgr

namespace cfgr {
constexpr uint32_t SW = 3u << 0, SWS_POS = 2, SWS = 3u << SWS_POS;
constexpr uint32_t HPRE_POS = 4, HPRE = 0xFu << HPRE_POS;
constexpr uint32_t PPRE1_POS = 10, PPRE1 = 7u << PPRE1_POS, PPRE2_POS = 13, PPRE2 = 7u << PPRE2_POS;
// SWS is read-only, bits 8 and 9 reserved; RTCPRE, MCO1, I2SSRC, MCO1PRE,
// MCO2PRE and MCO2 (bits 16..31) are kept without an effect.
constexpr uint32_t WRITABLE = ~(SWS | (3u << 8));
/// SW and SWS: the system clock source.
constexpr uint32_t kHsi = 0, kHse = 1, kPll = 2;
/// HPRE: log2 of the AHB division factor.
constexpr uint8_t kAhbShift[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
/// PPRE1, PPRE2: log2 of the APB division factor.
constexpr uint8_t kApbShift[8] = {0, 0, 0, 0, 1, 2, 3, 4};
}  // namespace cfgr

namespace cir {
constexpr uint32_t LSIRDYF = 1u << 0, LSERDYF = 1u << 1, HSIRDYF = 1u << 2, HSERDYF = 1u << 3, PLLRDYF = 1u << 4,
                   PLLI2SRDYF = 1u << 5, CSSF = 1u << 7;
constexpr uint32_t FLAGS = LSIRDYF | LSERDYF | HSIRDYF | HSERDYF | PLLRDYF | PLLI2SRDYF | CSSF;
constexpr uint32_t IE_POS = 8, IE = 0x3Fu << IE_POS;            // LSIRDYIE .. PLLI2SRDYIE
constexpr uint32_t CLEAR_POS = 16, CLEAR = FLAGS << CLEAR_POS;  // LSIRDYC .. PLLI2SRDYC, CSSC
}  // namespace cir

// Bits of the enable, low-power enable and reset registers that exist on
// the STM32F407 (the others are reserved and read 0).
namespace enr {
constexpr uint32_t AHB1 = 0x7E7411FF, AHB2 = 0x000000F1, AHB3 = 0x00000001, APB1 = 0x36FEC9FF, APB2 = 0x00075F33;
constexpr uint32_t CCMDATARAMEN = 1u << 20;  // set from reset
}  // namespace enr
namespace lpenr {
// Every low-power enable bit is set from reset: the reset values are the masks.
constexpr uint32_t AHB1 = 0x7E6791FF, AHB2 = 0x000000F1, AHB3 = 0x00000001, APB1 = 0x36FEC9FF, APB2 = 0x00075F33;
}  // namespace lpenr
namespace rstr {
constexpr uint32_t AHB1 = 0x226011FF, AHB2 = 0x000000F1, AHB3 = 0x00000001, APB1 = 0x36FEC9FF, APB2 = 0x00075933;
}  // namespace rstr

namespace bdcr {
constexpr uint32_t LSEON = 1u << 0, LSERDY = 1u << 1, LSEBYP = 1u << 2, RTCSEL = 3u << 8, RTCEN = 1u << 15,
                   BDRST = 1u << 16;
constexpr uint32_t WRITABLE = LSEON | LSEBYP | RTCSEL | RTCEN | BDRST;
// No LSE crystal is modelled: LSERDY, read-only, stays 0.
static_assert((WRITABLE & LSERDY) == 0);
}  // namespace bdcr

namespace csr {
constexpr uint32_t LSION = 1u << 0, LSIRDY = 1u << 1, RMVF = 1u << 24, BORRSTF = 1u << 25, PINRSTF = 1u << 26,
                   PORRSTF = 1u << 27, SFTRSTF = 1u << 28, IWDGRSTF = 1u << 29, WWDGRSTF = 1u << 30,
                   LPWRRSTF = 1u << 31;
constexpr uint32_t FLAGS = BORRSTF | PINRSTF | PORRSTF | SFTRSTF | IWDGRSTF | WWDGRSTF | LPWRRSTF;
constexpr uint32_t POWER_ON = PORRSTF | PINRSTF | BORRSTF;
}  // namespace csr

namespace sscgr {
constexpr uint32_t WRITABLE = 0xCFFFFFFFu;  // MODPER, INCSTEP, SPREADSEL, SSCGEN; bits 28, 29 reserved
}
namespace plli2scfgr {
constexpr uint32_t PLLI2SN = 0x1FFu << 6, PLLI2SR = 7u << 28;
constexpr uint32_t WRITABLE = PLLI2SN | PLLI2SR;
constexpr uint32_t RESET = 0x20003000;  // PLLI2SN 192, PLLI2SR 2
}  // namespace plli2scfgr

// HSI start-up: the datasheet's longest, 4 us, at the 16 MHz the core runs
// on from reset. Counted in core cycles like the other start-up times.
constexpr uint64_t kHsiStartupCycles = 64;

struct Writable {
  uint32_t offset, mask;
};
constexpr Writable kPlain[] = {
    {AHB1LPENR, lpenr::AHB1}, {AHB2LPENR, lpenr::AHB2}, {AHB3LPENR, lpenr::AHB3}, {APB1LPENR, lpenr::APB1},
    {APB2LPENR, lpenr::APB2}, {BDCR, bdcr::WRITABLE},   {SSCGR, sscgr::WRITABLE}, {PLLI2SCFGR, plli2scfgr::WRITABLE},
};
struct BusRegisters {
  Bus bus;
  uint32_t enable, enable_mask, reset, reset_mask;
};
constexpr BusRegisters kBuses[] = {
    {Bus::Ahb1, AHB1ENR, enr::AHB1, AHB1RSTR, rstr::AHB1}, {Bus::Ahb2, AHB2ENR, enr::AHB2, AHB2RSTR, rstr::AHB2},
    {Bus::Ahb3, AHB3ENR, enr::AHB3, AHB3RSTR, rstr::AHB3}, {Bus::Apb1, APB1ENR, enr::APB1, APB1RSTR, rstr::APB1},
    {Bus::Apb2, APB2ENR, enr::APB2, APB2RSTR, rstr::APB2},
};

}  // namespace

std::unique_ptr<Model> makeRcc(const ModelArgs &args) {
  return makePart<Rcc>(args, [](ChipParts &p, Rcc &m) { p.rcc = &m; });
}

Rcc::Rcc(const ModelArgs &args) : Model(args), opt_(args.options) {
  enable_index_.fill(NO_ENABLE / 4);
  for (const BusRegisters &b : kBuses) enable_index_[static_cast<int>(b.bus)] = static_cast<uint8_t>(b.enable / 4);
  powerOnReset();
}

void Rcc::reset() {
  const uint32_t keep_bdcr = reg(BDCR), keep_flags = reg(CSR) & csr::FLAGS;
  regs_.fill(0);
  reg(CR) = cr::RESET;
  reg(PLLCFGR) = pllcfgr::RESET;
  reg(AHB1ENR) = enr::CCMDATARAMEN;
  reg(AHB1LPENR) = lpenr::AHB1;
  reg(AHB2LPENR) = lpenr::AHB2;
  reg(AHB3LPENR) = lpenr::AHB3;
  reg(APB1LPENR) = lpenr::APB1;
  reg(APB2LPENR) = lpenr::APB2;
  reg(PLLI2SCFGR) = plli2scfgr::RESET;
  reg(BDCR) = keep_bdcr;
  reg(CSR) = keep_flags;
  reg(NO_ENABLE) = 0xFFFFFFFFu;
  hsi_ready_at_ = hse_ready_at_ = pll_ready_at_ = plli2s_ready_at_ = lsi_ready_at_ = kNever;
}

void Rcc::powerOnReset() {
  reg(BDCR) = 0;
  reg(CSR) = csr::POWER_ON;
  reset();
}

void Rcc::recordReset(ResetCause cause) {
  // Every internal reset source also pulls NRST low through the reset
  // pulse generator, so the pin flag is set with the source's own.
  uint32_t flags = csr::PINRSTF;
  switch (cause) {
    case ResetCause::Software: flags |= csr::SFTRSTF; break;
    case ResetCause::IndependentWatchdog: flags |= csr::IWDGRSTF; break;
    case ResetCause::WindowWatchdog: flags |= csr::WWDGRSTF; break;
  }
  reg(CSR) |= flags;
}

bool Rcc::decodes(uint32_t offset) const {
  switch (offset & ~3u) {
    case CR:
    case PLLCFGR:
    case CFGR:
    case CIR:
    case AHB1RSTR:
    case AHB2RSTR:
    case AHB3RSTR:
    case APB1RSTR:
    case APB2RSTR:
    case AHB1ENR:
    case AHB2ENR:
    case AHB3ENR:
    case APB1ENR:
    case APB2ENR:
    case AHB1LPENR:
    case AHB2LPENR:
    case AHB3LPENR:
    case APB1LPENR:
    case APB2LPENR:
    case BDCR:
    case CSR:
    case SSCGR:
    case PLLI2SCFGR: return true;
    default: return false;
  }
}

uint32_t Rcc::read(uint32_t offset, unsigned size, uint64_t cycle) {
  advance(cycle);
  return laneRead(reg(offset & ~3u), offset, size);
}

void Rcc::write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) {
  advance(cycle);
  const uint32_t at = offset & ~3u;
  const uint32_t word = mergeLanes(reg(at), offset, size, value, 0xFFFFFFFFu);
  const uint32_t written = laneValue(offset, value) & laneMask(offset, size);  // the bits this access wrote
  switch (at) {
    case CR:
      writeCr(word, cycle);
      host_.clockChanged(cycle);
      return;
    case PLLCFGR:
      // The PLL configuration is frozen while the PLL runs.
      if (!(reg(CR) & cr::PLLON)) reg(PLLCFGR) = (word & pllcfgr::WRITABLE) | (pllcfgr::RESET & ~pllcfgr::WRITABLE);
      return;
    case CFGR:
      reg(CFGR) = (word & cfgr::WRITABLE) | (reg(CFGR) & ~cfgr::WRITABLE);
      trySwitch();
      host_.clockChanged(cycle);
      return;
    case CIR: reg(CIR) = (reg(CIR) & ~cir::IE & ~((written & cir::CLEAR) >> cir::CLEAR_POS)) | (word & cir::IE); return;
    case CSR:
      if (written & csr::RMVF) reg(CSR) &= ~csr::FLAGS;
      if ((word & csr::LSION) && !(reg(CSR) & csr::LSION)) lsi_ready_at_ = cycle + opt_.lsi_startup_cycles;
      if (!(word & csr::LSION)) {
        reg(CSR) &= ~csr::LSIRDY;
        lsi_ready_at_ = kNever;
      }
      reg(CSR) = (reg(CSR) & ~csr::LSION) | (word & csr::LSION);
      advance(cycle);
      return;
    default: break;
  }
  for (const BusRegisters &b : kBuses) {
    if (at == b.enable) {
      reg(at) = word & b.enable_mask;
      host_.clockChanged(cycle);  // the gates of the bus's blocks
      return;
    }
    if (at == b.reset) {
      // A block returns to its reset values when its bit is written 1; it
      // is not held in reset while the bit stays set.
      reg(at) = word & b.reset_mask;
      if (written & b.reset_mask) host_.resetBlocks(b.bus, written & b.reset_mask, cycle);
      return;
    }
  }
  for (const Writable &w : kPlain)
    if (at == w.offset) {
      reg(at) = word & w.mask;
      return;
    }
}

void Rcc::writeCr(uint32_t value, uint64_t cycle) {
  const uint32_t old = reg(CR);
  const uint32_t sws = (reg(CFGR) & cfgr::SWS) >> cfgr::SWS_POS;
  const bool pll_src_hse = reg(PLLCFGR) & pllcfgr::PLLSRC;
  // An oscillator that clocks the system, directly or through the PLL,
  // cannot be switched off.
  if (sws == cfgr::kHse || (sws == cfgr::kPll && pll_src_hse)) value |= cr::HSEON;
  if (sws == cfgr::kHsi || (sws == cfgr::kPll && !pll_src_hse)) value |= cr::HSION;
  if (sws == cfgr::kPll) value |= cr::PLLON;
  constexpr uint32_t ready = cr::HSIRDY | cr::HSERDY | cr::PLLRDY | cr::PLLI2SRDY;
  uint32_t next = (value & cr::WRITABLE) | (old & (ready | cr::HSICAL));
  auto start = [&](uint32_t on, uint32_t rdy, uint64_t &ready_at, uint64_t at) {
    if ((value & on) && !(old & on)) ready_at = at;
    if (!(value & on)) {
      next &= ~rdy;
      ready_at = kNever;
    }
  };
  start(cr::HSION, cr::HSIRDY, hsi_ready_at_, cycle + kHsiStartupCycles);
  start(cr::HSEON, cr::HSERDY, hse_ready_at_, opt_.hse_hz ? cycle + opt_.hse_startup_cycles : kNever);
  // The PLLs start locking once their source runs (advance()).
  start(cr::PLLON, cr::PLLRDY, pll_ready_at_, kNever);
  start(cr::PLLI2SON, cr::PLLI2SRDY, plli2s_ready_at_, kNever);
  reg(CR) = next;
  advance(cycle);
}

bool Rcc::pllSourceReady() const {
  const bool src_hse = reg(PLLCFGR) & pllcfgr::PLLSRC;
  return (reg(CR) & (src_hse ? cr::HSERDY : cr::HSIRDY)) != 0;
}

void Rcc::advance(uint64_t cycle) {
  uint32_t &c = reg(CR);
  uint32_t flags = 0;
  auto ready = [&](uint32_t &r, uint32_t on, uint32_t rdy, uint64_t at, uint32_t flag) {
    if ((r & on) && !(r & rdy) && cycle >= at) {
      r |= rdy;
      flags |= flag;
    }
  };
  ready(c, cr::HSION, cr::HSIRDY, hsi_ready_at_, cir::HSIRDYF);
  ready(c, cr::HSEON, cr::HSERDY, hse_ready_at_, cir::HSERDYF);
  // A PLL that is on starts locking once its source runs.
  if (!opt_.pll_never_locks && pllSourceReady()) {
    if ((c & cr::PLLON) && !(c & cr::PLLRDY) && pll_ready_at_ == kNever) pll_ready_at_ = cycle + opt_.pll_lock_cycles;
    if ((c & cr::PLLI2SON) && !(c & cr::PLLI2SRDY) && plli2s_ready_at_ == kNever)
      plli2s_ready_at_ = cycle + opt_.plli2s_lock_cycles;
  }
  ready(c, cr::PLLON, cr::PLLRDY, pll_ready_at_, cir::PLLRDYF);
  ready(c, cr::PLLI2SON, cr::PLLI2SRDY, plli2s_ready_at_, cir::PLLI2SRDYF);
  ready(reg(CSR), csr::LSION, csr::LSIRDY, lsi_ready_at_, cir::LSIRDYF);
  if (!flags) return;
  reg(CIR) |= flags;
  const uint32_t before = reg(CFGR);
  trySwitch();
  if (reg(CFGR) != before) host_.clockChanged(cycle);
}

uint64_t Rcc::nextEvent() const {
  const uint32_t c = reg(CR);
  uint64_t next = kNever;
  if ((c & cr::HSION) && !(c & cr::HSIRDY)) next = std::min(next, hsi_ready_at_);
  if ((c & cr::HSEON) && !(c & cr::HSERDY)) next = std::min(next, hse_ready_at_);
  if ((c & cr::PLLON) && !(c & cr::PLLRDY)) next = std::min(next, pll_ready_at_);
  if ((c & cr::PLLI2SON) && !(c & cr::PLLI2SRDY)) next = std::min(next, plli2s_ready_at_);
  if ((reg(CSR) & csr::LSION) && !(reg(CSR) & csr::LSIRDY)) next = std::min(next, lsi_ready_at_);
  return next;
}

bool Rcc::irqLevel(unsigned) const { return (reg(CIR) & cir::FLAGS & ((reg(CIR) & cir::IE) >> cir::IE_POS)) != 0; }

void Rcc::trySwitch() {
  uint32_t &f = reg(CFGR);
  const uint32_t c = reg(CR);
  const uint32_t sw = f & cfgr::SW;
  bool ready = false;
  switch (sw) {
    case cfgr::kHsi: ready = c & cr::HSIRDY; break;
    case cfgr::kHse: ready = c & cr::HSERDY; break;
    case cfgr::kPll: ready = c & cr::PLLRDY; break;
    default: ready = false; break;  // not allowed: the switch does not happen
  }
  if (ready) f = (f & ~cfgr::SWS) | (sw << cfgr::SWS_POS);
}

uint32_t Rcc::pllHz() const {
  const uint32_t cfg = reg(PLLCFGR);
  const uint32_t m = cfg & pllcfgr::PLLM;
  const uint32_t n = (cfg & pllcfgr::PLLN) >> pllcfgr::PLLN_POS;
  const uint32_t p = pllcfgr::kPllpDivider[(cfg & pllcfgr::PLLP) >> pllcfgr::PLLP_POS];
  const uint64_t src = (cfg & pllcfgr::PLLSRC) ? opt_.hse_hz.value_or(0) : kHsiHz;
  if (m < 2 || n < 2) return 0;  // invalid settings: the PLL gives nothing usable
  return static_cast<uint32_t>(src * n / m / p);
}

uint32_t Rcc::sysclkHz() const {
  switch ((reg(CFGR) & cfgr::SWS) >> cfgr::SWS_POS) {
    case cfgr::kHse: return opt_.hse_hz.value_or(0);
    case cfgr::kPll: return pllHz();
    default: return kHsiHz;
  }
}

uint32_t Rcc::hclkHz() const { return sysclkHz() >> cfgr::kAhbShift[(reg(CFGR) & cfgr::HPRE) >> cfgr::HPRE_POS]; }

int Rcc::apbShift(int bus) const {
  const uint32_t f = reg(CFGR);
  return cfgr::kApbShift[bus == 1 ? (f & cfgr::PPRE1) >> cfgr::PPRE1_POS : (f & cfgr::PPRE2) >> cfgr::PPRE2_POS];
}

}  // namespace boardsim
