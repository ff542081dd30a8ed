// Reset-time system set-up and the core clock variables.
#include "system_stm32f4xx.h"

#include "STM32.h"

uint32_t SystemCoreClock = HSI_VALUE;
uint32_t HSE_Value;

const uint8_t AHBPrescTable[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
const uint8_t APBPrescTable[8] = {0, 0, 0, 0, 1, 2, 3, 4};

// Runs before any constructor: only the FPU is switched on, so constructors
// may use floating point. The clock tree and the vector table stay as reset
// left them.
extern "C" void SystemInit(void) { SCB->CPACR = SCB->CPACR | SCB_CPACR_FPU_FULL; }

void SystemCoreClockUpdate(void) {
  uint32_t tmp = RCC->CFGR & RCC_CFGR_SWS_Msk;
  switch (tmp) {
    case RCC_CFGR_SWS_HSE: SystemCoreClock = HSE_Value; break;
    case RCC_CFGR_SWS_PLL: {
      const uint32_t pllcfgr = RCC->PLLCFGR;
      const uint32_t pllsource = (pllcfgr & RCC_PLLCFGR_PLLSRC_HSE) != 0 ? 1u : 0u;
      const uint32_t pllm = pllcfgr & RCC_PLLCFGR_PLLM_Msk;
      const uint32_t plln = (pllcfgr & RCC_PLLCFGR_PLLN_Msk) >> RCC_PLLCFGR_PLLN_Pos;
      const uint32_t pllp = (((pllcfgr & RCC_PLLCFGR_PLLP_Msk) >> RCC_PLLCFGR_PLLP_Pos) + 1u) * 2u;
      const uint32_t source = pllsource != 0 ? HSE_Value : HSI_VALUE;
      // PLLM 0 is a forbidden setting; report no clock rather than divide by zero.
      const uint32_t pllvco = pllm != 0 ? (source / pllm) * plln : 0u;
      SystemCoreClock = pllvco / pllp;
      break;
    }
    default:  // HSI, and the reserved SWS code
      SystemCoreClock = HSI_VALUE;
      break;
  }
  tmp = AHBPrescTable[(RCC->CFGR >> RCC_CFGR_HPRE_Pos) & 0xFu];
  SystemCoreClock >>= tmp;
}
