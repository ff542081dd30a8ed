// 168 MHz from the 8 MHz crystal (see board_clock.h). Register offsets and
// fields are RM0090's (RCC: section 7.3, FLASH: 3.9).
#include "board_clock.h"

#include <cstdint>

namespace {

constexpr uint32_t kRcc = 0x40023800, kFlashAcr = 0x40023C00;
constexpr uint32_t kRccCr = kRcc + 0x00, kRccPllcfgr = kRcc + 0x04, kRccCfgr = kRcc + 0x08;

namespace cr {
constexpr uint32_t HSEON = 1u << 16, HSERDY = 1u << 17, PLLON = 1u << 24, PLLRDY = 1u << 25;
}
namespace pllcfgr {
// f(VCO) = 8 MHz / M * N = 336 MHz; SYSCLK = VCO / P = 168 MHz; USB = VCO / Q = 48 MHz.
constexpr uint32_t PLLM_SHIFT = 0, PLLN_SHIFT = 6, PLLP_SHIFT = 16, PLLSRC_HSE = 1u << 22, PLLQ_SHIFT = 24;
constexpr uint32_t kValue =
    8u << PLLM_SHIFT | 336u << PLLN_SHIFT | 0u << PLLP_SHIFT /* P = 2 */ | PLLSRC_HSE | 7u << PLLQ_SHIFT;
}  // namespace pllcfgr
namespace cfgr {
constexpr uint32_t SW_MASK = 3u << 0, SW_PLL = 2u << 0, SWS_MASK = 3u << 2, SWS_PLL = 2u << 2;
// HPRE /1 (0), PPRE1 /4 (0b101 at 12:10: APB1 at most 42 MHz), PPRE2 /2 (0b100 at 15:13: APB2 at most 84 MHz).
constexpr uint32_t PRESCALERS_MASK = 0xFFFu << 4, PPRE1_DIV4 = 5u << 10, PPRE2_DIV2 = 4u << 13;
}  // namespace cfgr
namespace acr {
constexpr uint32_t LATENCY_5 = 5u, PRFTEN = 1u << 8, ICEN = 1u << 9, DCEN = 1u << 10;
}

}  // namespace

void boardClock168MHz() {
  reg(kRccCr) = reg(kRccCr) | cr::HSEON;
  while (!(reg(kRccCr) & cr::HSERDY)) {}
  // PWR_CR.VOS comes out of reset at scale 1 on the STM32F405/407, what
  // 168 MHz needs: left as it is.
  reg(kRccPllcfgr) = pllcfgr::kValue;
  reg(kRccCr) = reg(kRccCr) | cr::PLLON;
  while (!(reg(kRccCr) & cr::PLLRDY)) {}
  // The wait states before the faster clock: a read at 168 MHz with fewer
  // than five fails on the chip.
  reg(kFlashAcr) = acr::LATENCY_5 | acr::PRFTEN | acr::ICEN | acr::DCEN;
  reg(kRccCfgr) = (reg(kRccCfgr) & ~cfgr::PRESCALERS_MASK) | cfgr::PPRE1_DIV4 | cfgr::PPRE2_DIV2;
  reg(kRccCfgr) = (reg(kRccCfgr) & ~cfgr::SW_MASK) | cfgr::SW_PLL;
  while ((reg(kRccCfgr) & cfgr::SWS_MASK) != cfgr::SWS_PLL) {}
}
