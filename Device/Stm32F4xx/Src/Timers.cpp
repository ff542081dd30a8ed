// System tick, millisecond count and the two busy-wait delays.
#include "Timers.h"

#include "STM32.h"

namespace {

// Written by SysTick_Handler only; read by delay and millis with one load.
volatile uint32_t _SysTickCounter;
// Core cycles per microsecond, 0 until the tick has been configured.
volatile uint32_t _CyclePerMicroseconds;
// Fixed cost of a delayMicroseconds call, in core cycles.
volatile uint32_t _usCalibr;

// SCB->ICSR: the SysTick exception is pending.
constexpr uint32_t kIcsrPendStSet = 1u << 26;

// delay() without a tick, after a failed clock set-up: the SysTick counter
// runs free with a 1 ms period and no interrupt, and each wrap (COUNTFLAG,
// cleared by the read that sees it) is one millisecond. The period restarts
// on entry, so a call lasts MS ms plus its own cost.
void delayWithoutTick(uint16_t MS) {
  // Any 32-bit clock gives a period that fits the 24-bit reload; only a
  // clock below 1 kHz leaves none, and waiting on it would never end.
  const uint32_t ticks = SystemCoreClock / 1000u;
  if (ticks == 0) {
    return;
  }
  SysTick->LOAD = ticks - 1u;
  SysTick->VAL = 0u;  // also clears COUNTFLAG
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_ENABLE_Msk;
  for (uint32_t left = MS; left != 0;) {
    if ((SysTick->CTRL & SysTick_CTRL_COUNTFLAG_Msk) != 0) {
      --left;
    }
  }
}

}  // namespace

void SysTickConfig() {
  SystemCoreClockUpdate();
  (void)SysTick_Config(SystemCoreClock / 1000u);
  _CyclePerMicroseconds = SystemCoreClock / 1000000u;
  usCalibr();
}

extern "C" void SysTick_Handler() {
  const uint32_t ctrl = SysTick->CTRL;  // the read clears COUNTFLAG
  (void)ctrl;
  _SysTickCounter = _SysTickCounter + 1u;
}

uint32_t millis() { return _SysTickCounter; }

uint32_t micros() {
  const uint32_t cycles_per_us = _CyclePerMicroseconds;
  if (cycles_per_us == 0) {
    return 0;  // no tick yet: millis() is 0 as well
  }
  // The count and the counter must belong to the same period. With
  // interrupts masked the tick cannot move the count between the reads; a
  // wrap the handler has not counted yet shows as a pending SysTick, and
  // then the counter is read again so that it lies after that wrap.
  const uint32_t primask = __get_PRIMASK();
  __disable_irq();
  uint32_t ms = _SysTickCounter;
  uint32_t val = SysTick->VAL;
  if ((SCB->ICSR & kIcsrPendStSet) != 0) {
    val = SysTick->VAL;
    ++ms;
  }
  __set_PRIMASK(primask);
  const uint32_t load = SysTick->LOAD;
  const uint32_t in_period = val <= load ? (load - val) / cycles_per_us : 0u;
  return ms * 1000u + in_period;
}

void delay(uint16_t MS) {
  if ((SysTick->CTRL & SysTick_CTRL_TICKINT_Msk) == 0) {
    delayWithoutTick(MS);
    return;
  }
  const uint32_t Counter = _SysTickCounter;
  while (_SysTickCounter - Counter < static_cast<uint32_t>(MS)) {}
}

void usCalibr() {
  // A stored correction would shorten the timed call; clearing it first
  // makes a repeated calibration measure the same thing as the first.
  _usCalibr = 0;
  const uint32_t SOME_TICKS = _CyclePerMicroseconds;
  const uint32_t primask = __get_PRIMASK();
  __disable_irq();
  const uint32_t load = SysTick->LOAD;
  SysTick->LOAD = SysTick_LOAD_RELOAD_Msk;
  SysTick->VAL = 0u;
  const uint32_t n0 = SysTick->VAL;
  delayMicroseconds(static_cast<uint16_t>(SOME_TICKS));
  // Elapsed cycles modulo the 2^24 period: also right when the first read
  // caught the counter at 0, just before it reloaded to 0xFFFFFF.
  const uint32_t elapsed = (n0 - SysTick->VAL) & SysTick_LOAD_RELOAD_Msk;
  _usCalibr = elapsed - _CyclePerMicroseconds * SOME_TICKS;
  SysTick->LOAD = load;
  SysTick->VAL = 0u;
  __set_PRIMASK(primask);
}

void delayMicroseconds(uint16_t US) {
  uint32_t Cycles = static_cast<uint32_t>(US) * _CyclePerMicroseconds;
  uint32_t n0 = SysTick->VAL;
  uint32_t np = n0;
  const uint32_t correction = _usCalibr;
  if (Cycles <= correction) {
    return;
  }
  Cycles -= correction;
  while (true) {
    const uint32_t nc = SysTick->VAL;
    // A read not below the previous one means the counter reloaded in
    // between: one whole period (the LOAD of now) more has passed.
    if (nc >= np) {
      n0 += SysTick->LOAD + 1u;
    }
    np = nc;
    if (n0 - nc >= Cycles) {
      return;
    }
  }
}

#if defined(TAMSEL_HOST)
namespace tamsel::host {
void set_millis(uint32_t ms) { _SysTickCounter = ms; }
}  // namespace tamsel::host
#endif
