/// @file
/// System tick (1 ms) and busy-wait delays.
///
/// The tick is the SysTick timer at the lowest priority, started by the clock
/// set-up once the core runs at its final frequency. Its handler only counts
/// milliseconds; the microsecond delay reads the SysTick down-counter itself
/// and corrects for its own fixed cost, measured once at start-up. Both
/// delays are busy waits; the core never sleeps.
#ifndef TAMSEL_TIMERS_H
#define TAMSEL_TIMERS_H

#include <cstdint>

/// Starts the 1 ms tick and calibrates delayMicroseconds.
///
/// Calls SystemCoreClockUpdate, then starts SysTick on the core clock with a
/// period of SystemCoreClock / 1000 cycles, its interrupt on and its
/// priority 15, the lowest; stores SystemCoreClock / 1000000 (truncated) as
/// the cycles per microsecond; then runs usCalibr. Called by
/// SystemClock_Config after a successful switch to the PLL; call it again
/// only after changing the clock tree. Below 1 MHz the microsecond delay
/// returns at once (0 cycles per microsecond); below 1 kHz SysTick refuses
/// the period and the tick is not started.
void SysTickConfig();
/// Milliseconds counted by the tick since it started, 0 before. Compare
/// readings by unsigned subtraction, which stays right across the wrap after
/// 2^32 ms (49.7 days). One 32-bit load: safe from any context.
uint32_t millis();
/// millis() * 1000 plus the microseconds of the current tick period read from
/// the SysTick counter, so micros() / 1000 == millis(). Monotonic (modulo
/// 2^32) also when a tick falls between its reads or is pending behind a
/// masked or higher-priority context. Masks interrupts while it reads the
/// count and the counter, and leaves PRIMASK as it found it. 0 until SysTickConfig has run, so always 0
/// after a failed clock set-up.
uint32_t micros();
/// Waits until MS ticks have passed: more than MS - 1 and at most MS ms
/// (0 returns at once).
///
/// With the tick running it needs the tick's handler: called with interrupts
/// masked or from any handler (the tick has the lowest priority), it never
/// returns for an MS above 0.
///
/// Without a running tick (SysTick CTRL TICKINT clear: the clock set-up
/// failed) it does not hang: it restarts the SysTick counter free-running at
/// a 1 ms period of SystemCoreClock, without its interrupt, and counts MS
/// wraps, so it lasts MS ms plus its own cost, with interrupts masked too.
/// It leaves SysTick running that way. A SystemCoreClock below 1 kHz returns
/// at once.
void delay(uint16_t MS);
/// Measures the fixed cost of delayMicroseconds and stores it as the
/// correction.
///
/// Times delayMicroseconds(cycles per microsecond) with every configurable
/// interrupt masked and the SysTick reload raised to 0xFFFFFF, and stores
/// the cycles it took beyond its nominal length. It clears the stored
/// correction first, so calibrating again gives the same correction.
///
/// Leaves PRIMASK as it found it, SysTick LOAD as it found it and VAL
/// cleared: the tick period in progress restarts, so millis() falls behind by
/// the part of the period that had passed plus the measurement (about
/// 168 us at 168 MHz). Called by SysTickConfig; meaningful only once the
/// tick runs.
void usCalibr();
/// Waits US microseconds, its own cost included, counting core cycles on the
/// SysTick counter; works with interrupts masked and in handlers, and
/// touches no register.
///
/// Returns at once for 0, for a wait no longer than the correction, and
/// before SysTickConfig has run. Handlers that run during the wait count
/// towards it; one that holds the core longer than a whole tick period hides
/// a reload and lengthens the wait by that period.
/// @param US 0 to 65535 microseconds.
void delayMicroseconds(uint16_t US);

/// The SysTick exception handler, bound by name in the vector table: reads
/// SysTick CTRL (which clears COUNTFLAG) and adds one to the millisecond
/// count. Not to be called by the program.
extern "C" void SysTick_Handler();

#if defined(TAMSEL_HOST)
namespace tamsel::host {
/// Host tests only: set the millisecond count that millis() returns, so time
/// can start anywhere (near the 32-bit wrap, say) without a running tick.
void set_millis(uint32_t ms);
}  // namespace tamsel::host
#endif

#endif
