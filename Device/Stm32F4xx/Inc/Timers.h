// System tick (1 ms) and busy-wait delays.
//
// The tick is the SysTick timer at the lowest priority, started by the clock
// set-up once the core runs at its final frequency. Its handler only counts
// milliseconds; the microsecond delay reads the SysTick down-counter itself
// and corrects for its own fixed cost, measured once at start-up.
#ifndef TAMSEL_TIMERS_H
#define TAMSEL_TIMERS_H

#include <cstdint>

// Starts the 1 ms tick for SystemCoreClock (after SystemCoreClockUpdate)
// and calibrates delayMicroseconds. Called by SystemClock_Config.
void SysTickConfig();
// Milliseconds since the tick started; compare readings by unsigned
// subtraction, which stays right across the wrap after 2^32 ms.
uint32_t millis();
// millis() * 1000 plus the microseconds of the current tick period read from
// the SysTick counter, so micros() / 1000 == millis(). Monotonic (modulo
// 2^32) also when a tick falls between its reads or is pending behind a
// masked or higher-priority context. 0 while the tick has never started.
uint32_t micros();
// Waits until MS ticks have passed: more than MS - 1 and at most MS ms.
// Without a running tick (the clock set-up failed) it does not hang: it
// runs the SysTick counter free at a 1 ms period of the current core clock,
// without its interrupt, and counts MS wraps, so it still lasts MS ms.
void delay(uint16_t MS);
// Measures the fixed cost of delayMicroseconds with every configurable
// interrupt masked and stores it as the correction. It clears the stored
// correction first, so calibrating again gives the same correction. Leaves
// PRIMASK as it found it.
void usCalibr();
// Waits US microseconds, its own cost included, counting core cycles on the
// SysTick counter; works with interrupts masked and in handlers. Returns at
// once for 0, for a wait shorter than the correction, and before the tick
// has been configured.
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
