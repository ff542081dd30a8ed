// The STM32F407's fourteen timers by their kind (RM0090's advanced-control,
// general-purpose and basic timer chapters): which registers and fields
// each has, how many channels, whether it counts down and centre-aligned,
// has a slave mode controller, a master mode (CR2.MMS), a 32-bit counter,
// complementary outputs with a repetition counter and BDTR, DMA requests.
// One model serves every kind; this table says what it may use.
#pragma once

#include <cstdint>

namespace boardsim {
namespace timer {

/// `first` and the same bit of the next n - 1 channels (`step` bits apart).
constexpr uint32_t forChannels(uint32_t first, unsigned n, unsigned step = 1) {
  uint32_t m = 0;
  for (unsigned k = 0; k < n; ++k) m |= first << (k * step);
  return m;
}

// Register offsets, the advanced-control timers' map (the others are
// subsets of it at the same offsets).
enum Offset : uint32_t {
  CR1 = 0x00,
  CR2 = 0x04,
  SMCR = 0x08,
  DIER = 0x0C,
  SR = 0x10,
  EGR = 0x14,
  CCMR1 = 0x18,
  CCMR2 = 0x1C,
  CCER = 0x20,
  CNT = 0x24,
  PSC = 0x28,
  ARR = 0x2C,
  RCR = 0x30,
  CCR1 = 0x34,
  CCR2 = 0x38,
  CCR3 = 0x3C,
  CCR4 = 0x40,
  BDTR = 0x44,
  DCR = 0x48,
  DMAR = 0x4C,
  OR = 0x50,
};

namespace cr1 {
constexpr uint32_t CEN = 1u << 0, UDIS = 1u << 1, URS = 1u << 2, OPM = 1u << 3, DIR = 1u << 4, CMS_POS = 5,
                   CMS = 3u << CMS_POS, ARPE = 1u << 7, CKD_POS = 8, CKD = 3u << CKD_POS;
constexpr uint32_t BASIC = CEN | UDIS | URS | OPM | ARPE;  // TIM6, TIM7
constexpr uint32_t SIMPLE = BASIC | CKD;                   // TIM9..TIM14: no DIR, no CMS
constexpr uint32_t FULL = SIMPLE | DIR | CMS;              // bits 10..15 reserved
}  // namespace cr1
namespace cr2 {
constexpr uint32_t CCPC = 1u << 0, CCUS = 1u << 2, CCDS = 1u << 3, MMS_POS = 4, MMS = 7u << MMS_POS, TI1S = 1u << 7,
                   OIS1 = 1u << 8;  // OISx at 8 + 2(x-1), OISxN at 9 + 2(x-1)
constexpr uint32_t BASIC = MMS;
constexpr uint32_t GENERAL = CCDS | MMS | TI1S;
constexpr uint32_t ADVANCED = GENERAL | CCPC | CCUS | 0x7F00u;  // OIS1..OIS4 (bits 8..14)
/// MMS: what TRGO carries.
constexpr uint32_t kReset = 0, kEnable = 1, kUpdate = 2, kComparePulse = 3, kOc1Ref = 4;  // 4..7: OC1REF..OC4REF
}  // namespace cr2
namespace smcr {
constexpr uint32_t SMS = 7u << 0, TS_POS = 4, TS = 7u << TS_POS, MSM = 1u << 7, ETF_POS = 8, ETF = 0xFu << ETF_POS,
                   ETPS_POS = 12, ETPS = 3u << ETPS_POS, ECE = 1u << 14, ETP = 1u << 15;
constexpr uint32_t SIMPLE = SMS | TS | MSM;                 // TIM9, TIM12: no external trigger input
constexpr uint32_t FULL = SIMPLE | ETF | ETPS | ECE | ETP;  // bit 3 reserved
/// SMS: the slave mode.
constexpr uint32_t kDisabled = 0, kEncoder1 = 1, kEncoder2 = 2, kEncoder3 = 3, kReset = 4, kGated = 5, kTrigger = 6,
                   kExternalClock = 7;
/// TS: the trigger input (ITR0..ITR3, then these).
constexpr uint32_t kTi1Edge = 4, kTi1 = 5, kTi2 = 6, kEtr = 7;
}  // namespace smcr
// DIER and SR share their bit positions for the interrupt sources.
namespace sr {
constexpr uint32_t UIF = 1u << 0, CC1IF = 1u << 1, COMIF = 1u << 5, TIF = 1u << 6, BIF = 1u << 7, CC1OF = 1u << 9;
constexpr uint32_t ccif(unsigned ch) { return CC1IF << ch; }  // channel 0..3
constexpr uint32_t ccof(unsigned ch) { return CC1OF << ch; }
// The flags each kind has; bit 8 and bits 13..15 reserved.
constexpr uint32_t BASIC = UIF, ONE = UIF | CC1IF | CC1OF,
                   TWO = UIF | forChannels(CC1IF, 2) | TIF | forChannels(CC1OF, 2),
                   GENERAL = UIF | forChannels(CC1IF, 4) | TIF | forChannels(CC1OF, 4),
                   ADVANCED = GENERAL | COMIF | BIF;
}  // namespace sr
namespace dier {
constexpr uint32_t UIE = 1u << 0, CC1IE = 1u << 1, COMIE = 1u << 5, TIE = 1u << 6, BIE = 1u << 7, UDE = 1u << 8,
                   CC1DE = 1u << 9, COMDE = 1u << 13, TDE = 1u << 14;
constexpr uint32_t ccie(unsigned ch) { return CC1IE << ch; }
constexpr uint32_t ccde(unsigned ch) { return CC1DE << ch; }
// Bit 15 reserved.
constexpr uint32_t BASIC = UIE | UDE, ONE = UIE | CC1IE, TWO = UIE | forChannels(CC1IE, 2) | TIE,
                   GENERAL = UIE | forChannels(CC1IE, 4) | TIE | UDE | forChannels(CC1DE, 4) | TDE,
                   ADVANCED = GENERAL | COMIE | BIE | COMDE;
}  // namespace dier
namespace egr {
constexpr uint32_t UG = 1u << 0, CC1G = 1u << 1, COMG = 1u << 5, TG = 1u << 6, BG = 1u << 7;
constexpr uint32_t ccg(unsigned ch) { return CC1G << ch; }
constexpr uint32_t BASIC = UG, ONE = UG | CC1G, TWO = UG | forChannels(CC1G, 2) | TG,
                   GENERAL = UG | forChannels(CC1G, 4) | TG, ADVANCED = GENERAL | COMG | BG;
}  // namespace egr
// CCMR1/CCMR2: one byte per channel (channel 1 and 3 low, 2 and 4 high).
namespace ccmr {
constexpr uint32_t CCS = 3u << 0, OCFE = 1u << 2, OCPE = 1u << 3, OCM_POS = 4, OCM = 7u << OCM_POS, OCCE = 1u << 7;
constexpr uint32_t ICPSC_POS = 2, ICPSC = 3u << ICPSC_POS, ICF_POS = 4, ICF = 0xFu << ICF_POS;
/// CCxS: output, or the input each channel captures.
constexpr uint32_t kOutput = 0, kOwnInput = 1, kPairInput = 2, kTrc = 3;
/// OCxM: the output compare modes.
constexpr uint32_t kFrozen = 0, kActive = 1, kInactive = 2, kToggle = 3, kForceInactive = 4, kForceActive = 5,
                   kPwm1 = 6, kPwm2 = 7;
}  // namespace ccmr
// CCER: four bits per channel.
namespace ccer {
constexpr uint32_t CCE = 1u << 0, CCP = 1u << 1, CCNE = 1u << 2, CCNP = 1u << 3;
constexpr uint32_t shift(unsigned ch) { return 4 * ch; }
// The general-purpose timers have no complementary outputs (CCxNE reserved,
// CCxNP only for the input's polarity); the advanced timers' channel 4 has
// neither.
constexpr uint32_t ONE = CCE | CCP | CCNP, TWO = forChannels(ONE, 2, 4), GENERAL = forChannels(ONE, 4, 4),
                   ADVANCED = forChannels(CCE | CCP | CCNE | CCNP, 3, 4) | ((CCE | CCP) << shift(3));
}  // namespace ccer
namespace bdtr {
constexpr uint32_t DTG = 0xFFu, LOCK = 3u << 8, OSSI = 1u << 10, OSSR = 1u << 11, BKE = 1u << 12, BKP = 1u << 13,
                   AOE = 1u << 14, MOE = 1u << 15;
}  // namespace bdtr
namespace dcr {
constexpr uint32_t DBA = 0x1Fu, DBL = 0x1Fu << 8, WRITABLE = DBA | DBL;
}

/// What one kind of timer has.
struct TimerKind {
  uint8_t channels;    // 0, 1, 2 or 4
  bool advanced;       // complementary outputs, dead time, break, repetition counter (TIM1, TIM8)
  bool up_down;        // CR1.DIR and CMS; encoder modes (TIM1..TIM5, TIM8)
  bool slave;          // SMCR
  bool external;       // SMCR's external trigger input ETR
  bool master;         // CR2.MMS
  bool dma;            // DIER's DMA request enables, DCR, DMAR
  bool wide;           // a 32-bit counter (TIM2, TIM5)
  uint32_t or_fields;  // the option register's bits; 0 when it has none
  uint32_t cr1, cr2, smcr, dier, sr, egr, ccer;
};

namespace kinds {
// clang-format off
//                           ch adv    up/down slave  ETR    master dma    wide   OR        CR1          CR2            SMCR          DIER            SR            EGR            CCER
inline constexpr TimerKind kAdvanced{4, true,  true,  true,  true,  true,  true,  false, 0,        cr1::FULL,   cr2::ADVANCED, smcr::FULL,   dier::ADVANCED, sr::ADVANCED, egr::ADVANCED, ccer::ADVANCED};
inline constexpr TimerKind kGeneral {4, false, true,  true,  true,  true,  true,  false, 0,        cr1::FULL,   cr2::GENERAL,  smcr::FULL,   dier::GENERAL,  sr::GENERAL,  egr::GENERAL,  ccer::GENERAL};
inline constexpr TimerKind kTim2    {4, false, true,  true,  true,  true,  true,  true,  3u << 10, cr1::FULL,   cr2::GENERAL,  smcr::FULL,   dier::GENERAL,  sr::GENERAL,  egr::GENERAL,  ccer::GENERAL};
inline constexpr TimerKind kTim5    {4, false, true,  true,  true,  true,  true,  true,  3u << 6,  cr1::FULL,   cr2::GENERAL,  smcr::FULL,   dier::GENERAL,  sr::GENERAL,  egr::GENERAL,  ccer::GENERAL};
inline constexpr TimerKind kTwo     {2, false, false, true,  false, false, false, false, 0,        cr1::SIMPLE, 0,             smcr::SIMPLE, dier::TWO,      sr::TWO,      egr::TWO,      ccer::TWO};
inline constexpr TimerKind kOne     {1, false, false, false, false, false, false, false, 0,        cr1::SIMPLE, 0,             0,            dier::ONE,      sr::ONE,      egr::ONE,      ccer::ONE};
inline constexpr TimerKind kTim11   {1, false, false, false, false, false, false, false, 3u << 0,  cr1::SIMPLE, 0,             0,            dier::ONE,      sr::ONE,      egr::ONE,      ccer::ONE};
inline constexpr TimerKind kBasic   {0, false, false, false, false, true,  true,  false, 0,        cr1::BASIC,  cr2::BASIC,    0,            dier::BASIC,    sr::BASIC,    egr::BASIC,    0};
// clang-format on
}  // namespace kinds

/// The kind of TIMn (n = 1..14); nullptr for a number without a timer.
/// The option registers: TIM2's ITR1_RMP, TIM5's TI4_RMP, TIM11's TI1_RMP.
constexpr const TimerKind *kindOf(int n) {
  switch (n) {
    case 1:
    case 8: return &kinds::kAdvanced;
    case 2: return &kinds::kTim2;
    case 3:
    case 4: return &kinds::kGeneral;
    case 5: return &kinds::kTim5;
    case 6:
    case 7: return &kinds::kBasic;
    case 9:
    case 12: return &kinds::kTwo;
    case 10:
    case 13:
    case 14: return &kinds::kOne;
    case 11: return &kinds::kTim11;
    default: return nullptr;
  }
}

}  // namespace timer
}  // namespace boardsim
