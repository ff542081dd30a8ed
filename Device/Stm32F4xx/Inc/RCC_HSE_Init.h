/// @file
/// Clock tree set-up: 168 MHz from an external crystal through the main PLL.
///
/// Every supported crystal gives the same tree: the crystal is divided down
/// to a 2 MHz PLL input, VCO 336 MHz, core (HCLK) 168 MHz, APB1 42 MHz, APB2
/// 84 MHz, 48 MHz domain; five flash wait states. The set-up runs once,
/// first thing in main; its last step starts the 1 ms tick (Timers.h).
#ifndef TAMSEL_RCC_HSE_INIT_H
#define TAMSEL_RCC_HSE_INIT_H

#include <cstdint>

/// Crystal frequency in MHz, the argument of SystemClock_Config. The PLL
/// input is the crystal divided by half its MHz value, which needs an even
/// number: Quartz_25 is 24 and serves a 24 MHz crystal. With a 25 MHz
/// crystal fitted it gives a 175 MHz core (and 50 MHz for the 48 MHz domain)
/// while SystemCoreClock reports 168 MHz.
enum Quartz : uint8_t {
  Quartz_4 = 4,    ///< 4 MHz crystal, PLLM 2
  Quartz_6 = 6,    ///< 6 MHz crystal, PLLM 3
  Quartz_8 = 8,    ///< 8 MHz crystal, PLLM 4
  Quartz_10 = 10,  ///< 10 MHz crystal, PLLM 5
  Quartz_12 = 12,  ///< 12 MHz crystal, PLLM 6
  Quartz_16 = 16,  ///< 16 MHz crystal, PLLM 8
  Quartz_20 = 20,  ///< 20 MHz crystal, PLLM 10
  Quartz_25 = 24,  ///< 24 MHz crystal (not 25), PLLM 12
};

/// @name PLLQ field codes
/// @{

/// Code of the PLLQ field of RCC PLLCFGR (bits 27..24): the code of
/// PLLQ_Div_n is n, and the 48 MHz domain runs at VCO / n.
/// SystemClock_Config uses PLLQ_Div_7.
#define PLLQ_Div_2 0b0010
#define PLLQ_Div_3 0b0011
#define PLLQ_Div_4 0b0100
#define PLLQ_Div_5 0b0101
#define PLLQ_Div_6 0b0110
#define PLLQ_Div_7 0b0111
#define PLLQ_Div_8 0b1000
#define PLLQ_Div_9 0b1001
#define PLLQ_Div_10 0b1010
#define PLLQ_Div_11 0b1011
#define PLLQ_Div_12 0b1100
#define PLLQ_Div_13 0b1101
#define PLLQ_Div_14 0b1110
#define PLLQ_Div_15 0b1111
/// @}
/// @name PLLP field codes
/// @{

/// Code of the PLLP field of RCC PLLCFGR (bits 17..16): the code of
/// PLLP_Div_n is n / 2 - 1, and the system clock is VCO / n.
/// SystemClock_Config uses PLLP_Div_2.
#define PLLP_Div_2 0b00
#define PLLP_Div_4 0b01
#define PLLP_Div_6 0b10
#define PLLP_Div_8 0b11
/// @}

/// Crystal frequency in Hz, read by SystemCoreClockUpdate. 0 until
/// SystemClock_Config has found the crystal ready; from then on the Quartz
/// value times 1000000 (24000000 for Quartz_25), also when the PLL then
/// fails to lock.
extern uint32_t HSE_Value;

/// Starts the crystal and the PLL, switches the core to 168 MHz and starts
/// the 1 ms tick (SysTickConfig, which also brings SystemCoreClock up to
/// date).
///
/// Call it once, while the core runs on the 16 MHz internal oscillator with
/// the PLL off, as reset leaves it: it ORs its bits into RCC CFGR and FLASH
/// ACR and takes the other fields there as reset left them.
///
/// Success leaves HSE and PLL running with the PLL as system clock; RCC
/// PLLCFGR 0x07402A00 plus PLLM (PLLN 168, PLLP /2, PLLQ /7, source HSE);
/// FLASH ACR latency 5 (prefetch and caches as they were); RCC CFGR PPRE1 /4
/// and PPRE2 /2 (HPRE untouched); HSE_Value set; SystemCoreClock 168000000;
/// the tick running. The switch to the PLL is awaited without a bound.
///
/// Failures return quietly and leave the core on the 16 MHz internal
/// oscillator with zero wait states, SystemCoreClock 16000000 and no tick:
///  - the crystal is not ready after 4098 polls of RCC CR: HSEON cleared;
///  - the PLL does not lock after 4098 polls: HSEON, then PLLON cleared
///    (HSE_Value and PLLCFGR keep what was set);
///  - Quartz is none of the eight values: treated like a crystal time-out,
///    except that the crystal is never started and PLLCFGR and HSE_Value are
///    not written.
///
/// The polls count reads, not time: there is no time base yet, so a
/// time-out lasts what 4098 polls cost on the internal oscillator.
/// The power and system-configuration clocks (RCC APB1ENR PWREN, APB2ENR
/// SYSCFGEN) are switched on in every case.
/// @param Quartz the fitted crystal, a Quartz value.
void SystemClock_Config(uint8_t Quartz);

#endif
