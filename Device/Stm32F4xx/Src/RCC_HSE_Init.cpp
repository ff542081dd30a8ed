// Clock tree set-up: crystal, main PLL, flash latency, bus prescalers.
#include "RCC_HSE_Init.h"

#include "STM32.h"

namespace {

// The crystals the divider scheme serves: an even number of MHz, each
// divided by half its value to the PLL's 2 MHz input.
constexpr uint32_t kQuartzValues = (1u << Quartz_4) | (1u << Quartz_6) | (1u << Quartz_8) | (1u << Quartz_10) |
                                   (1u << Quartz_12) | (1u << Quartz_16) | (1u << Quartz_20) | (1u << Quartz_25);

bool isQuartz(uint8_t q) { return q < 32 && ((kQuartzValues >> q) & 1u) != 0; }

// Polls RCC->CR for a ready flag. Gives up when the read made with the
// counter past 0x1000 still finds it clear: at most 4098 reads. There is no
// time base yet, so the time-out is the cost of that many polls on the HSI.
bool waitReady(uint32_t flag) {
  uint32_t StartUpCounter = 0;
  while (true) {
    if ((RCC->CR & flag) != 0) {
      return true;
    }
    if (StartUpCounter > 0x1000u) {
      return false;
    }
    ++StartUpCounter;
  }
}

}  // namespace

void SystemClock_Config(uint8_t Quartz) {
  RCC->APB1ENR |= RCC_APB1ENR_PWREN;
  RCC->APB2ENR |= RCC_APB2ENR_SYSCFGEN;

  // No divider exists for any other value: end as a crystal time-out
  // does, without ever starting the crystal or touching the PLL.
  if (!isQuartz(Quartz)) {
    return;
  }

  RCC->CR |= RCC_CR_HSEON;
  if (!waitReady(RCC_CR_HSERDY)) {
    RCC->CR &= ~RCC_CR_HSEON;
    return;
  }

  const uint8_t Mul_PLLN = 168;
  const uint8_t Div_PLLP = PLLP_Div_2;
  const uint8_t Div_PLLQ = PLLQ_Div_7;
  // Every table entry is the crystal in Hz and half its MHz as divider.
  HSE_Value = static_cast<uint32_t>(Quartz) * 1000000u;
  const uint8_t Div_PLLM = static_cast<uint8_t>(Quartz / 2u);

  RCC->PLLCFGR = 0u;
  RCC->PLLCFGR |= Div_PLLM;
  RCC->PLLCFGR |= static_cast<uint32_t>(Div_PLLQ) << RCC_PLLCFGR_PLLQ_Pos;
  RCC->PLLCFGR |= static_cast<uint32_t>(Mul_PLLN) << RCC_PLLCFGR_PLLN_Pos;
  RCC->PLLCFGR |= static_cast<uint32_t>(Div_PLLP) << RCC_PLLCFGR_PLLP_Pos;
  RCC->PLLCFGR |= RCC_PLLCFGR_PLLSRC_HSE;

  RCC->CR |= RCC_CR_PLLON;
  if (!waitReady(RCC_CR_PLLRDY)) {
    RCC->CR &= ~RCC_CR_HSEON;
    RCC->CR &= ~RCC_CR_PLLON;
    return;
  }

  // Wait states first, while the core still runs at 16 MHz.
  FLASH->ACR |= FLASH_ACR_LATENCY_5WS;
  RCC->CFGR |= RCC_CFGR_PPRE2_DIV2 | RCC_CFGR_PPRE1_DIV4;
  RCC->CFGR |= RCC_CFGR_SW_PLL;
  while ((RCC->CFGR & RCC_CFGR_SWS_Msk) != RCC_CFGR_SWS_PLL) {}

  SysTickConfig();
}
