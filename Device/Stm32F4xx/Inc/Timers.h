// System tick (1 ms) and busy-wait delays.
#ifndef TAMSEL_TIMERS_H
#define TAMSEL_TIMERS_H

#include <cstdint>

void SysTickConfig();
uint32_t millis();
uint32_t micros();
void delay(uint16_t MS);
void usCalibr();
void delayMicroseconds(uint16_t US);

extern "C" void SysTick_Handler();

#if defined(TAMSEL_HOST)
namespace tamsel::host {
// Host tests only: set the millisecond count that millis() returns, so time
// can start anywhere (near the 32-bit wrap, say) without a running tick.
void set_millis(uint32_t ms);
}  // namespace tamsel::host
#endif

#endif
