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
};

namespace cr {
constexpr uint32_t HSION = 1u << 0, HSIRDY = 1u << 1, HSITRIM = 0x1Fu << 3, HSICAL = 0xFFu << 8;
constexpr uint32_t HSEON = 1u << 16, HSERDY = 1u << 17, HSEBYP = 1u << 18, CSSON = 1u << 19;
constexpr uint32_t PLLON = 1u << 24, PLLRDY = 1u << 25, PLLI2SON = 1u << 26, PLLI2SRDY = 1u << 27;
// The ready bits and HSICAL are read-only; bits 20..23 and 28..31 reserved.
constexpr uint32_t WRITABLE = HSION | HSITRIM | HSEON | HSEBYP | CSSON | PLLON | PLLI2SON;
constexpr uint32_t RESET = HSION | HSIRDY | (16u << 3);  // HSITRIM 16, HSICAL 0 (factory trimming)
static_assert((WRITABLE & (HSIRDY | HSERDY | PLLRDY | PLLI2SRDY | HSICAL)) == 0, "set by the RCC alone");
// The HSI runs at 16 MHz whatever its trimming; the HSE is a crystal that
// starts after its start-up time, bypassed or not; no clock security system.
constexpr Field kUnmodelled[] = {{"HSITRIM", HSITRIM}, {"HSEBYP", HSEBYP}, {"CSSON", CSSON}, {nullptr, 0}};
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
constexpr uint32_t RTCPRE_POS = 16, RTCPRE = 0x1Fu << RTCPRE_POS, MCO1 = 3u << 21, I2SSRC = 1u << 23,
                   MCO1PRE = 7u << 24, MCO2PRE = 7u << 27, MCO2 = 3u << 30;
// SWS is read-only, bits 8 and 9 reserved.
constexpr uint32_t WRITABLE = ~(SWS | (3u << 8));
// No clock outputs on the MCO pins, no I2S clock. RTCPRE divides the HSE
// for the RTC.
constexpr Field kUnmodelled[] = {{"MCO1", MCO1},       {"I2SSRC", I2SSRC}, {"MCO1PRE", MCO1PRE},
                                 {"MCO2PRE", MCO2PRE}, {"MCO2", MCO2},     {nullptr, 0}};
static_assert((RTCPRE | MCO1 | I2SSRC | MCO1PRE | MCO2PRE | MCO2) == 0xFFFF0000u, "bits 16..31");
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
constexpr uint32_t CLEAR_POS = 16, CLEAR = FLAGS << CLEAR_POS;  // LSIRDYC .. PLLI2SRDYC, CSSC: write 1, read 0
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
// Sleep mode stops no clock here: clearing a low-power enable has no
// effect. By the manual's names, bit by bit.
constexpr Field kAhb1[] = {{"GPIOALPEN", 1u << 0},
                           {"GPIOBLPEN", 1u << 1},
                           {"GPIOCLPEN", 1u << 2},
                           {"GPIODLPEN", 1u << 3},
                           {"GPIOELPEN", 1u << 4},
                           {"GPIOFLPEN", 1u << 5},
                           {"GPIOGLPEN", 1u << 6},
                           {"GPIOHLPEN", 1u << 7},
                           {"GPIOILPEN", 1u << 8},
                           {"CRCLPEN", 1u << 12},
                           {"FLITFLPEN", 1u << 15},
                           {"SRAM1LPEN", 1u << 16},
                           {"SRAM2LPEN", 1u << 17},
                           {"BKPSRAMLPEN", 1u << 18},
                           {"DMA1LPEN", 1u << 21},
                           {"DMA2LPEN", 1u << 22},
                           {"ETHMACLPEN", 1u << 25},
                           {"ETHMACTXLPEN", 1u << 26},
                           {"ETHMACRXLPEN", 1u << 27},
                           {"ETHMACPTPLPEN", 1u << 28},
                           {"OTGHSLPEN", 1u << 29},
                           {"OTGHSULPILPEN", 1u << 30},
                           {nullptr, 0}};
constexpr Field kAhb2[] = {{"DCMILPEN", 1u << 0}, {"CRYPLPEN", 1u << 4},  {"HASHLPEN", 1u << 5},
                           {"RNGLPEN", 1u << 6},  {"OTGFSLPEN", 1u << 7}, {nullptr, 0}};
constexpr Field kAhb3[] = {{"FSMCLPEN", 1u << 0}, {nullptr, 0}};
constexpr Field kApb1[] = {
    {"TIM2LPEN", 1u << 0},    {"TIM3LPEN", 1u << 1},    {"TIM4LPEN", 1u << 2},   {"TIM5LPEN", 1u << 3},
    {"TIM6LPEN", 1u << 4},    {"TIM7LPEN", 1u << 5},    {"TIM12LPEN", 1u << 6},  {"TIM13LPEN", 1u << 7},
    {"TIM14LPEN", 1u << 8},   {"WWDGLPEN", 1u << 11},   {"SPI2LPEN", 1u << 14},  {"SPI3LPEN", 1u << 15},
    {"USART2LPEN", 1u << 17}, {"USART3LPEN", 1u << 18}, {"UART4LPEN", 1u << 19}, {"UART5LPEN", 1u << 20},
    {"I2C1LPEN", 1u << 21},   {"I2C2LPEN", 1u << 22},   {"I2C3LPEN", 1u << 23},  {"CAN1LPEN", 1u << 25},
    {"CAN2LPEN", 1u << 26},   {"PWRLPEN", 1u << 28},    {"DACLPEN", 1u << 29},   {nullptr, 0}};
constexpr Field kApb2[] = {{"TIM1LPEN", 1u << 0},   {"TIM8LPEN", 1u << 1},
                           {"USART1LPEN", 1u << 4}, {"USART6LPEN", 1u << 5},
                           {"ADC1LPEN", 1u << 8},   {"ADC2LPEN", 1u << 9},
                           {"ADC3LPEN", 1u << 10},  {"SDIOLPEN", 1u << 11},
                           {"SPI1LPEN", 1u << 12},  {"SYSCFGLPEN", 1u << 14},
                           {"TIM9LPEN", 1u << 16},  {"TIM10LPEN", 1u << 17},
                           {"TIM11LPEN", 1u << 18}, {nullptr, 0}};
/// The bits a list of fields covers, to check it against the register's mask.
constexpr uint32_t cover(const Field *f) {
  uint32_t m = 0;
  for (; f->name; ++f) m |= f->mask;
  return m;
}
static_assert(cover(kAhb1) == AHB1 && cover(kAhb2) == AHB2 && cover(kAhb3) == AHB3 && cover(kApb1) == APB1 &&
                  cover(kApb2) == APB2,
              "a field for every low-power enable bit");
}  // namespace lpenr
namespace rstr {
constexpr uint32_t AHB1 = 0x226011FF, AHB2 = 0x000000F1, AHB3 = 0x00000001, APB1 = 0x36FEC9FF, APB2 = 0x00075933;
}  // namespace rstr

namespace bdcr {
constexpr uint32_t LSEON = 1u << 0, LSERDY = 1u << 1, LSEBYP = 1u << 2, RTCSEL_POS = 8, RTCSEL = 3u << RTCSEL_POS,
                   RTCEN = 1u << 15, BDRST = 1u << 16;
constexpr uint32_t WRITABLE = LSEON | LSEBYP | RTCSEL | RTCEN | BDRST;  // LSERDY read-only
static_assert((WRITABLE & LSERDY) == 0);
/// RTCSEL: the RTC's clock.
constexpr uint32_t kNoClock = 0, kLse = 1, kLsi = 2, kHse = 3;
}  // namespace bdcr

// The low-speed oscillators' frequencies: the watch crystal, and the LSI's
// nominal 32 kHz (the datasheet's range is 17 to 47 kHz).
constexpr uint32_t kLseHz = 32768, kLsiHz = 32000;
// An external clock on OSC32_IN (LSEBYP) needs no start-up beyond the
// oscillator's enable; the same time as the HSI's is taken.
constexpr uint64_t kLseBypassCycles = 64;

namespace csr {
constexpr uint32_t LSION = 1u << 0, LSIRDY = 1u << 1, RMVF = 1u << 24, BORRSTF = 1u << 25, PINRSTF = 1u << 26,
                   PORRSTF = 1u << 27, SFTRSTF = 1u << 28, IWDGRSTF = 1u << 29, WWDGRSTF = 1u << 30,
                   LPWRRSTF = 1u << 31;
constexpr uint32_t FLAGS = BORRSTF | PINRSTF | PORRSTF | SFTRSTF | IWDGRSTF | WWDGRSTF | LPWRRSTF;
constexpr uint32_t POWER_ON = PORRSTF | PINRSTF | BORRSTF;
// LSION is stored; the flags are read-only (RMVF, which clears them, reads 0).
static_assert((FLAGS & (LSION | RMVF)) == 0);
}  // namespace csr

namespace sscgr {
constexpr uint32_t MODPER = 0x1FFFu, INCSTEP = 0x7FFFu << 13, SPREADSEL = 1u << 30, SSCGEN = 1u << 31;
constexpr uint32_t WRITABLE = MODPER | INCSTEP | SPREADSEL | SSCGEN;  // bits 28, 29 reserved
// The PLL's output has no spread spectrum here.
constexpr Field kUnmodelled[] = {
    {"MODPER", MODPER}, {"INCSTEP", INCSTEP}, {"SPREADSEL", SPREADSEL}, {"SSCGEN", SSCGEN}, {nullptr, 0}};
}  // namespace sscgr
namespace plli2scfgr {
constexpr uint32_t PLLI2SN = 0x1FFu << 6, PLLI2SR = 7u << 28;
constexpr uint32_t WRITABLE = PLLI2SN | PLLI2SR;
constexpr uint32_t RESET = 0x20003000;  // PLLI2SN 192, PLLI2SR 2
// The I2S PLL locks in its time, but no block takes its clock.
constexpr Field kUnmodelled[] = {{"PLLI2SN", PLLI2SN}, {"PLLI2SR", PLLI2SR}, {nullptr, 0}};
}  // namespace plli2scfgr

// HSI start-up: the datasheet's longest, 4 us, at the 16 MHz the core runs
// on from reset. Counted in core cycles like the other start-up times.
constexpr uint64_t kHsiStartupCycles = 64;

/// The enable and reset registers of each bus RCC gates.
struct BusRegisters {
  Bus bus;
  uint32_t enable, reset, reset_mask;
};
constexpr BusRegisters kBuses[] = {
    {Bus::Ahb1, AHB1ENR, AHB1RSTR, rstr::AHB1}, {Bus::Ahb2, AHB2ENR, AHB2RSTR, rstr::AHB2},
    {Bus::Ahb3, AHB3ENR, AHB3RSTR, rstr::AHB3}, {Bus::Apb1, APB1ENR, APB1RSTR, rstr::APB1},
    {Bus::Apb2, APB2ENR, APB2RSTR, rstr::APB2},
};

}  // namespace

// What a write does beyond storing its bits is in the hooks.
template <>
struct RegisterTable<Rcc> {
  using R = Register<Rcc>;
  static constexpr R kRows[] = {
      R(CR, "CR").reset(cr::RESET).rw(cr::WRITABLE).unmodelled(cr::kUnmodelled).onWrite(&Rcc::crWritten),
      R(PLLCFGR, "PLLCFGR").reset(pllcfgr::RESET).rw(pllcfgr::WRITABLE).onWrite(&Rcc::pllcfgrWritten),
      R(CFGR, "CFGR").rw(cfgr::WRITABLE).unmodelled(cfgr::kUnmodelled).onWrite(&Rcc::cfgrWritten),
      R(CIR, "CIR").rw(cir::IE).onWrite(&Rcc::cirWritten),
      R(AHB1RSTR, "AHB1RSTR").rw(rstr::AHB1).onWrite(&Rcc::resetWritten),
      R(AHB2RSTR, "AHB2RSTR").rw(rstr::AHB2).onWrite(&Rcc::resetWritten),
      R(AHB3RSTR, "AHB3RSTR").rw(rstr::AHB3).onWrite(&Rcc::resetWritten),
      R(APB1RSTR, "APB1RSTR").rw(rstr::APB1).onWrite(&Rcc::resetWritten),
      R(APB2RSTR, "APB2RSTR").rw(rstr::APB2).onWrite(&Rcc::resetWritten),
      R(AHB1ENR, "AHB1ENR").reset(enr::CCMDATARAMEN).rw(enr::AHB1).onWrite(&Rcc::enableWritten),
      R(AHB2ENR, "AHB2ENR").rw(enr::AHB2).onWrite(&Rcc::enableWritten),
      R(AHB3ENR, "AHB3ENR").rw(enr::AHB3).onWrite(&Rcc::enableWritten),
      R(APB1ENR, "APB1ENR").rw(enr::APB1).onWrite(&Rcc::enableWritten),
      R(APB2ENR, "APB2ENR").rw(enr::APB2).onWrite(&Rcc::enableWritten),
      R(AHB1LPENR, "AHB1LPENR").reset(lpenr::AHB1).rw(lpenr::AHB1).unmodelled(lpenr::kAhb1),
      R(AHB2LPENR, "AHB2LPENR").reset(lpenr::AHB2).rw(lpenr::AHB2).unmodelled(lpenr::kAhb2),
      R(AHB3LPENR, "AHB3LPENR").reset(lpenr::AHB3).rw(lpenr::AHB3).unmodelled(lpenr::kAhb3),
      R(APB1LPENR, "APB1LPENR").reset(lpenr::APB1).rw(lpenr::APB1).unmodelled(lpenr::kApb1),
      R(APB2LPENR, "APB2LPENR").reset(lpenr::APB2).rw(lpenr::APB2).unmodelled(lpenr::kApb2),
      R(BDCR, "BDCR").rw(bdcr::WRITABLE).onWrite(&Rcc::bdcrWritten),
      R(CSR, "CSR").reset(csr::POWER_ON).rw(csr::LSION).onWrite(&Rcc::csrWritten),
      R(SSCGR, "SSCGR").rw(sscgr::WRITABLE).unmodelled(sscgr::kUnmodelled),
      R(PLLI2SCFGR, "PLLI2SCFGR").reset(plli2scfgr::RESET).rw(plli2scfgr::WRITABLE).unmodelled(plli2scfgr::kUnmodelled),
  };
};

std::unique_ptr<Model> makeRcc(const ModelArgs &args) {
  return makePart<Rcc>(args, [](ChipParts &p, Rcc &m) { p.rcc = &m; });
}

Rcc::Rcc(const ModelArgs &args)
    : TimedTableModel(args),
      opt_(args.options),
      cr_(reg(CR)),
      pllcfgr_(reg(PLLCFGR)),
      cfgr_(reg(CFGR)),
      cir_(reg(CIR)),
      bdcr_(reg(BDCR)),
      csr_(reg(CSR)) {
  enables_.fill(&kAllOn);
  for (const BusRegisters &b : kBuses) enables_[static_cast<int>(b.bus)] = &reg(b.enable);
  powerOnReset();
}

void Rcc::reset() {
  const uint32_t keep_bdcr = bdcr_, keep_flags = csr_ & csr::FLAGS;
  TableModel::reset();
  bdcr_ = keep_bdcr;
  csr_ = keep_flags;
  hsi_ready_at_ = hse_ready_at_ = pll_ready_at_ = plli2s_ready_at_ = lsi_ready_at_ = kNever;
}

void Rcc::powerOnReset() {
  // The backup domain (BDCR and the LSE) runs on through a power cycle on
  // the coin cell.
  const bool vbat = host_.resetCause() == ResetCause::PowerCycle && opt_.coin_cell;
  const uint32_t keep_bdcr = vbat ? bdcr_ : 0;
  if (!vbat) lse_ready_at_ = kNever;
  bdcr_warned_ = false;
  bdcr_ = 0;
  csr_ = csr::POWER_ON;
  TableModel::powerOnReset();
  bdcr_ = keep_bdcr;
}

void Rcc::recordReset(ResetCause cause) {
  // Every internal reset source also pulls NRST low through the reset
  // pulse generator, so the pin flag is set with the source's own.
  uint32_t flags = csr::PINRSTF;
  switch (cause) {
    case ResetCause::Software: flags |= csr::SFTRSTF; break;
    case ResetCause::IndependentWatchdog: flags |= csr::IWDGRSTF; break;
    case ResetCause::WindowWatchdog: flags |= csr::WWDGRSTF; break;
    case ResetCause::Pin: break;
    // A power-on resets through the POR/PDR and the brown-out reset.
    case ResetCause::PowerCycle:
    case ResetCause::PowerOn: flags = csr::POWER_ON; break;
    // Leaving standby restarts the core domain without a reset flag:
    // PWR_CSR.SBF tells it.
    case ResetCause::StandbyWakeup: flags = 0; break;
  }
  csr_ |= flags;
}

void Rcc::crWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  uint32_t next = cr_;
  const uint32_t sws = (cfgr_ & cfgr::SWS) >> cfgr::SWS_POS;
  const bool pll_src_hse = pllcfgr_ & pllcfgr::PLLSRC;
  // An oscillator that clocks the system, directly or through the PLL,
  // cannot be switched off.
  if (sws == cfgr::kHse || (sws == cfgr::kPll && pll_src_hse)) next |= cr::HSEON;
  if (sws == cfgr::kHsi || (sws == cfgr::kPll && !pll_src_hse)) next |= cr::HSION;
  if (sws == cfgr::kPll) next |= cr::PLLON;
  const uint32_t value = next;
  auto start = [&](uint32_t on, uint32_t rdy, uint64_t &ready_at, uint64_t at) {
    if ((value & on) && !(old & on)) ready_at = at;
    if (!(value & on)) {
      next &= ~rdy;
      ready_at = kNever;
    }
  };
  start(cr::HSION, cr::HSIRDY, hsi_ready_at_, a.cycle + kHsiStartupCycles);
  start(cr::HSEON, cr::HSERDY, hse_ready_at_, opt_.hse_hz ? a.cycle + opt_.hse_startup_cycles : kNever);
  // The PLLs start locking once their source runs (advance()).
  start(cr::PLLON, cr::PLLRDY, pll_ready_at_, kNever);
  start(cr::PLLI2SON, cr::PLLI2SRDY, plli2s_ready_at_, kNever);
  cr_ = next;
  advance(a.cycle);
  host_.clockChanged(a.cycle);
}

// The PLL configuration is frozen while the PLL runs.
void Rcc::pllcfgrWritten(const RegisterAccess &, uint32_t old, uint32_t) {
  if (cr_ & cr::PLLON) pllcfgr_ = old;
}

void Rcc::cfgrWritten(const RegisterAccess &a, uint32_t, uint32_t) {
  trySwitch();
  host_.clockChanged(a.cycle);
}

void Rcc::cirWritten(const RegisterAccess &, uint32_t, uint32_t written) {
  cir_ &= ~((written & cir::CLEAR) >> cir::CLEAR_POS);
}

// A block returns to its reset values when its bit is written 1; it is not
// held in reset while the bit stays set.
void Rcc::resetWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  for (const BusRegisters &b : kBuses)
    if (a.offset == b.reset && (written & b.reset_mask)) host_.resetBlocks(b.bus, written & b.reset_mask, a.cycle);
}

// The gates of the bus's blocks.
void Rcc::enableWritten(const RegisterAccess &a, uint32_t, uint32_t) { host_.clockChanged(a.cycle); }

void Rcc::csrWritten(const RegisterAccess &a, uint32_t old, uint32_t written) {
  if (written & csr::RMVF) csr_ &= ~csr::FLAGS;
  if ((csr_ & csr::LSION) && !(old & csr::LSION)) lsi_ready_at_ = a.cycle + opt_.lsi_startup_cycles;
  if (!(csr_ & csr::LSION)) {
    csr_ &= ~csr::LSIRDY;
    lsi_ready_at_ = kNever;
  }
  advance(a.cycle);
}

bool Rcc::pllSourceReady() const {
  const bool src_hse = pllcfgr_ & pllcfgr::PLLSRC;
  return (cr_ & (src_hse ? cr::HSERDY : cr::HSIRDY)) != 0;
}

void Rcc::advance(uint64_t cycle) {
  uint32_t &c = cr_;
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
  ready(csr_, csr::LSION, csr::LSIRDY, lsi_ready_at_, cir::LSIRDYF);
  ready(bdcr_, bdcr::LSEON, bdcr::LSERDY, lse_ready_at_, cir::LSERDYF);
  if (!flags) return;
  // A low-speed oscillator now running may clock the RTC.
  if (flags & (cir::LSERDYF | cir::LSIRDYF)) host_.clockChanged(cycle);
  cir_ |= flags;
  const uint32_t before = cfgr_;
  trySwitch();
  if (cfgr_ != before) host_.clockChanged(cycle);
}

uint64_t Rcc::nextEvent() const {
  const uint32_t c = cr_;
  uint64_t next = kNever;
  if ((c & cr::HSION) && !(c & cr::HSIRDY)) next = std::min(next, hsi_ready_at_);
  if ((c & cr::HSEON) && !(c & cr::HSERDY)) next = std::min(next, hse_ready_at_);
  if ((c & cr::PLLON) && !(c & cr::PLLRDY)) next = std::min(next, pll_ready_at_);
  if ((c & cr::PLLI2SON) && !(c & cr::PLLI2SRDY)) next = std::min(next, plli2s_ready_at_);
  if ((csr_ & csr::LSION) && !(csr_ & csr::LSIRDY)) next = std::min(next, lsi_ready_at_);
  if ((bdcr_ & bdcr::LSEON) && !(bdcr_ & bdcr::LSERDY)) next = std::min(next, lse_ready_at_);
  return next;
}

bool Rcc::irqLevel(unsigned) const { return (cir_ & cir::FLAGS & ((cir_ & cir::IE) >> cir::IE_POS)) != 0; }

void Rcc::trySwitch() {
  uint32_t &f = cfgr_;
  const uint32_t c = cr_;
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

void Rcc::bdcrWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  // The backup domain takes writes only with PWR_CR.DBP (RM0090, "Backup
  // domain access").
  if (!host_.backupWritable()) {
    bdcr_ = old;
    if (!bdcr_warned_)
      warnRegister(
          "a write to BDCR is ignored: the backup domain is write-protected (PWR_CR.DBP is clear); "
          "warned once");
    bdcr_warned_ = true;
    return;
  }
  if (bdcr_ & bdcr::BDRST) {
    // The backup domain reset: BDCR and the RTC's registers to their reset
    // values while BDRST is set.
    bdcr_ = bdcr::BDRST;
    lse_ready_at_ = kNever;
    host_.backupDomainReset(a.cycle);
    host_.clockChanged(a.cycle);
    return;
  }
  // RTCSEL is set once: only a backup domain reset changes it again.
  if (old & bdcr::RTCSEL) bdcr_ = (bdcr_ & ~bdcr::RTCSEL) | (old & bdcr::RTCSEL);
  // LSEBYP is taken while the LSE is off.
  if (old & bdcr::LSEON) bdcr_ = (bdcr_ & ~bdcr::LSEBYP) | (old & bdcr::LSEBYP);
  bdcr_ |= old & bdcr::LSERDY;
  if ((bdcr_ & bdcr::LSEON) && !(old & bdcr::LSEON) && opt_.lse_fitted) {
    const uint64_t startup =
        (bdcr_ & bdcr::LSEBYP) ? kLseBypassCycles : static_cast<uint64_t>(opt_.lse_startup_ms * 1e-3 * hclkHz() + 0.5);
    lse_ready_at_ = a.cycle + startup;
  }
  if (!(bdcr_ & bdcr::LSEON)) {
    bdcr_ &= ~bdcr::LSERDY;
    lse_ready_at_ = kNever;
  }
  advance(a.cycle);
  if ((old ^ bdcr_) & (bdcr::RTCSEL | bdcr::RTCEN | bdcr::LSERDY)) host_.clockChanged(a.cycle);
}

uint32_t Rcc::rtcHz() const {
  if (!(bdcr_ & bdcr::RTCEN)) return 0;
  switch ((bdcr_ & bdcr::RTCSEL) >> bdcr::RTCSEL_POS) {
    case bdcr::kLse: return (bdcr_ & bdcr::LSERDY) ? kLseHz : 0;
    case bdcr::kLsi: return (csr_ & csr::LSIRDY) ? kLsiHz : 0;
    case bdcr::kHse: {
      const uint32_t pre = (cfgr_ & cfgr::RTCPRE) >> cfgr::RTCPRE_POS;
      return (cr_ & cr::HSERDY) && pre >= 2 ? opt_.hse_hz.value_or(0) / pre : 0;
    }
    case bdcr::kNoClock:
    default: return 0;
  }
}

bool Rcc::pllLocked() const { return (cr_ & cr::PLLRDY) != 0; }

void Rcc::enterStop(uint64_t cycle) {
  // Stop mode: the PLLs and the HSE stop; the HSI clocks the system when the
  // core wakes (RM0090, "Exiting Stop mode").
  cr_ = (cr_ & ~(cr::HSEON | cr::HSERDY | cr::PLLON | cr::PLLRDY | cr::PLLI2SON | cr::PLLI2SRDY)) | cr::HSION |
        cr::HSIRDY;
  hse_ready_at_ = pll_ready_at_ = plli2s_ready_at_ = kNever;
  cfgr_ = (cfgr_ & ~(cfgr::SW | cfgr::SWS)) | (cfgr::kHsi << cfgr::SWS_POS);
  host_.clockChanged(cycle);
}

uint32_t Rcc::pllHz() const {
  const uint32_t cfg = pllcfgr_;
  const uint32_t m = cfg & pllcfgr::PLLM;
  const uint32_t n = (cfg & pllcfgr::PLLN) >> pllcfgr::PLLN_POS;
  const uint32_t p = pllcfgr::kPllpDivider[(cfg & pllcfgr::PLLP) >> pllcfgr::PLLP_POS];
  const uint64_t src = (cfg & pllcfgr::PLLSRC) ? opt_.hse_hz.value_or(0) : kHsiHz;
  if (m < 2 || n < 2) return 0;  // invalid settings: the PLL gives nothing usable
  return static_cast<uint32_t>(src * n / m / p);
}

uint32_t Rcc::sysclkHz() const {
  switch ((cfgr_ & cfgr::SWS) >> cfgr::SWS_POS) {
    case cfgr::kHse: return opt_.hse_hz.value_or(0);
    case cfgr::kPll: return pllHz();
    default: return kHsiHz;
  }
}

uint32_t Rcc::hclkHz() const { return sysclkHz() >> cfgr::kAhbShift[(cfgr_ & cfgr::HPRE) >> cfgr::HPRE_POS]; }

int Rcc::apbShift(int bus) const {
  const uint32_t f = cfgr_;
  return cfgr::kApbShift[bus == 1 ? (f & cfgr::PPRE1) >> cfgr::PPRE1_POS : (f & cfgr::PPRE2) >> cfgr::PPRE2_POS];
}

}  // namespace boardsim
