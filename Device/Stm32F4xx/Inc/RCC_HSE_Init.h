// Clock tree set-up: 168 MHz from an external crystal through the main PLL.
#ifndef TAMSEL_RCC_HSE_INIT_H
#define TAMSEL_RCC_HSE_INIT_H

#include <cstdint>

// Crystal frequency in MHz. Quartz_25 is 24: the PLL input is always the
// crystal divided by half its MHz value, which needs an even number.
enum Quartz : uint8_t {
    Quartz_4 = 4,
    Quartz_6 = 6,
    Quartz_8 = 8,
    Quartz_10 = 10,
    Quartz_12 = 12,
    Quartz_16 = 16,
    Quartz_20 = 20,
    Quartz_25 = 24,
};

// PLLQ field codes: the code of PLLQ_Div_n is n.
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
// PLLP field codes: the code of PLLP_Div_n is n / 2 - 1.
#define PLLP_Div_2 0b00
#define PLLP_Div_4 0b01
#define PLLP_Div_6 0b10
#define PLLP_Div_8 0b11

// Crystal frequency in Hz, set by SystemClock_Config; 0 until then.
extern uint32_t HSE_Value;

// Starts the crystal and the PLL and switches the core to 168 MHz, then
// starts the 1 ms tick (SysTickConfig). Every crystal gives the same tree:
// PLL input 2 MHz, VCO 336 MHz, core 168 MHz, APB1 42 MHz, APB2 84 MHz,
// 48 MHz domain; five flash wait states.
//
// Failures return quietly and leave the core on the 16 MHz internal
// oscillator with zero wait states, SystemCoreClock 16000000 and no tick:
//  - the crystal is not ready after 4098 polls: HSEON cleared;
//  - the PLL does not lock after 4098 polls: HSEON, then PLLON cleared
//    (HSE_Value and PLLCFGR keep what was set);
//  - Quartz is none of the eight values: treated like a crystal time-out.
//    Only the power and system-configuration clocks are switched on; the
//    crystal is not started, PLLCFGR and HSE_Value are not written.
// The power and system-configuration clocks stay on in every case.
void SystemClock_Config(uint8_t Quartz);

#endif
