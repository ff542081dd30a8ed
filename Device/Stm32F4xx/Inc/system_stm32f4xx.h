/// @file
/// Reset-time system set-up and the core clock variable.
///
/// SystemCoreClock is the one record of the core clock: the tick (Timers.h)
/// and the serial ports' baud rates (uart.h) are derived from it when they
/// are set up, and nothing updates them when it changes later.
#ifndef TAMSEL_SYSTEM_STM32F4XX_H
#define TAMSEL_SYSTEM_STM32F4XX_H

#include <cstdint>

/// Frequency of the internal oscillator (HSI) in Hz, the clock out of reset.
#define HSI_VALUE 16000000u

/// Core (HCLK) frequency in Hz: 16000000 from reset, written only by
/// SystemCoreClockUpdate (168000000 after a successful SystemClock_Config).
/// It follows the hardware only when SystemCoreClockUpdate runs.
extern uint32_t SystemCoreClock;
/// Right-shift for each 4-bit HPRE code (AHB prescaler): codes 0 to 7
/// divide by 1, 8 to 15 by 2, 4, 8, 16, 64, 128, 256, 512.
extern const uint8_t AHBPrescTable[16];
/// Right-shift for each 3-bit PPRE1 or PPRE2 code (APB prescalers): codes 0
/// to 3 divide by 1, 4 to 7 by 2, 4, 8, 16.
extern const uint8_t APBPrescTable[8];

/// Runs from Reset_Handler before any constructor and switches on the FPU
/// (full access to CP10 and CP11 in SCB CPACR), so constructors may use
/// floating point. Nothing else: the clock tree and the vector table stay as
/// reset left them.
extern "C" void SystemInit(void);
/// Recomputes SystemCoreClock from RCC CFGR and PLLCFGR; writes no
/// register and may be called at any time.
///
/// The SWS field selects the source: the HSI (#HSI_VALUE, also for the
/// reserved code), the crystal (HSE_Value, 0 before SystemClock_Config has
/// seen it) or the PLL, (source / PLLM) x PLLN / PLLP with the first
/// division truncating; a PLLM of 0, a forbidden setting, gives 0. The result
/// is then divided by the AHB prescaler (AHBPrescTable).
void SystemCoreClockUpdate(void);

#endif
