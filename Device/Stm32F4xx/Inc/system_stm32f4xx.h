// Reset-time system set-up and the core clock variable.
#ifndef TAMSEL_SYSTEM_STM32F4XX_H
#define TAMSEL_SYSTEM_STM32F4XX_H

#include <cstdint>

// Frequency of the internal oscillator, the clock out of reset.
#define HSI_VALUE 16000000u

// Core (HCLK) frequency in Hz; 16 MHz from reset, kept up to date by
// SystemCoreClockUpdate.
extern uint32_t SystemCoreClock;
// Right-shift for each HPRE code (AHB prescaler) and each PPRE1/PPRE2 code.
extern const uint8_t AHBPrescTable[16];
extern const uint8_t APBPrescTable[8];

extern "C" void SystemInit(void);
void SystemCoreClockUpdate(void);

#endif
