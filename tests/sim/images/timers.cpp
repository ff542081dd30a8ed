// Test image of the timers on the whole chip: functions the tests call
// through Board::call to set the clock tree and start a timer one way or
// another, and one interrupt handler for every timer's vector that stamps
// each update with DWT_CYCCNT (its first load after the address), keeps
// each channel 1 capture, and counts milliseconds for a delay loop the way
// a HAL time base on TIM6 does.
#include <stdint.h>

#include "probe_clock.h"

namespace {

inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }

constexpr uint32_t kRccAhb1enr = 0x40023830, kRccApb1enr = 0x40023840, kRccApb2enr = 0x40023844;
constexpr uint32_t kGpioa = 0x40020000, kGpiob = 0x40020400;
constexpr uint32_t kNvicIser = 0xE000E100;
constexpr uint32_t kDemcr = 0xE000EDFC, kDwtCtrl = 0xE0001000;

// Timer registers (RM0090's timer register maps).
constexpr uint32_t CR1 = 0x00, CR2 = 0x04, SMCR = 0x08, DIER = 0x0C, SR = 0x10, EGR = 0x14, CCMR1 = 0x18, CCER = 0x20,
                   CNT = 0x24, PSC = 0x28, ARR = 0x2C, RCR = 0x30, CCR1 = 0x34, CCR2 = 0x38, BDTR = 0x44;
constexpr uint32_t CEN = 1u << 0, OPM = 1u << 3, CMS_BOTH = 3u << 5, UIE = 1u << 0, CC1IE = 1u << 1, UIF = 1u << 0,
                   CC1IF = 1u << 1, UG = 1u << 0, MOE = 1u << 15;
constexpr uint32_t kPwm1 = 6u << 4, kPwm2 = 7u << 4, kInput = 1u;

// TIM1..TIM14: base, the RCC enable register and bit, the interrupt (TIM1
// and TIM8 by their update line).
struct TimerLine {
  uint32_t base, enable, bit, irq;
};
constexpr TimerLine kTimers[15] = {
    {0, 0, 0, 0},
    {0x40010000, kRccApb2enr, 0, 25},
    {0x40000000, kRccApb1enr, 0, 28},
    {0x40000400, kRccApb1enr, 1, 29},
    {0x40000800, kRccApb1enr, 2, 30},
    {0x40000C00, kRccApb1enr, 3, 50},
    {0x40001000, kRccApb1enr, 4, 54},
    {0x40001400, kRccApb1enr, 5, 55},
    {0x40010400, kRccApb2enr, 1, 44},
    {0x40014000, kRccApb2enr, 16, 24},
    {0x40014400, kRccApb2enr, 17, 25},
    {0x40014800, kRccApb2enr, 18, 26},
    {0x40001800, kRccApb1enr, 6, 43},
    {0x40001C00, kRccApb1enr, 7, 44},
    {0x40002000, kRccApb1enr, 8, 45},
};

uint32_t clockOn(uint32_t n) {
  reg(kTimers[n].enable) |= 1u << kTimers[n].bit;
  return kTimers[n].base;
}

void pinAlternate(uint32_t port, uint32_t pin, uint32_t af) {
  reg(kRccAhb1enr) |= 1u << ((port - kGpioa) / 0x400);
  reg(port + 0x00) = (reg(port + 0x00) & ~(3u << (2 * pin))) | (2u << (2 * pin));
  const uint32_t afr = port + (pin < 8 ? 0x20 : 0x24), shift = 4 * (pin % 8);
  reg(afr) = (reg(afr) & ~(0xFu << shift)) | (af << shift);
}

}  // namespace

extern "C" {

volatile uint32_t g_base;  // the timer the handler serves
volatile uint32_t g_tick_count;
volatile uint32_t g_ticks_at[16];  // CYCCNT at the handler's start, by update
volatile uint32_t g_captures[16];  // CCR1 at each capture
volatile uint32_t g_capture_count;
volatile uint32_t g_ms;  // the time base's milliseconds

int main() {
  reg(kDemcr) |= 1u << 24;  // TRCENA
  reg(kDwtCtrl) |= 1u;      // CYCCNTENA
  return 0;
}

void timerRecord(uint32_t cyccnt) {
  const uint32_t sr = reg(g_base + SR);
  if (sr & UIF) {
    g_ticks_at[g_tick_count & 15u] = cyccnt;
    g_tick_count = g_tick_count + 1;
    g_ms = g_ms + 1;
  }
  if (sr & CC1IF) {
    g_captures[g_capture_count & 15u] = reg(g_base + CCR1);  // the read clears CC1IF
    g_capture_count = g_capture_count + 1;
  }
  reg(g_base + SR) = ~(UIF | CC1IF);
}

// Every timer's vector: CYCCNT before anything else. r12 is free on entry
// (stacked), so the address goes there and the load is the second
// instruction.
__attribute__((naked)) void timer_irq() {
  asm volatile(
      "ldr r12, =0xE0001004\n"
      "ldr r0, [r12]\n"
      "b timerRecord\n");
}
asm(".irp n, 24, 25, 26, 28, 29, 30, 43, 44, 45, 50, 54, 55\n"
    ".global IRQ\\n\\()_Handler\n"
    ".thumb_set IRQ\\n\\()_Handler, timer_irq\n"
    ".endr\n");

// Update interrupts of TIMn every (psc + 1) (arr + 1) (rcr + 1) timer
// clocks. Returns the timer's base.
uint32_t tick_start(uint32_t n, uint32_t psc, uint32_t arr, uint32_t rcr) {
  const uint32_t t = clockOn(n);
  g_base = t;
  g_tick_count = 0;
  reg(t + PSC) = psc;
  reg(t + ARR) = arr;
  if (n == 1 || n == 8) reg(t + RCR) = rcr;
  reg(t + EGR) = UG;  // PSC and RCR take effect at an update
  reg(t + SR) = 0;
  reg(t + DIER) = UIE;
  reg(kNvicIser + 4 * (kTimers[n].irq / 32)) = 1u << (kTimers[n].irq % 32);
  reg(t + CR1) = CEN;
  return t;
}

// TIM3 on PA6 (CH1, PWM mode 1) and PA7 (CH2, PWM mode 2), both with the
// same compare value: one the other's complement.
void pwm_tim3(uint32_t psc, uint32_t arr, uint32_t ccr) {
  const uint32_t t = clockOn(3);
  pinAlternate(kGpioa, 6, 2);
  pinAlternate(kGpioa, 7, 2);
  reg(t + PSC) = psc;
  reg(t + ARR) = arr;
  reg(t + CCR1) = ccr;
  reg(t + CCR2) = ccr;
  reg(t + CCMR1) = kPwm1 | (kPwm2 << 8) | (1u << 3) | (1u << 11);  // OC1PE, OC2PE
  reg(t + CCER) = 0x11u;                                           // CC1E, CC2E
  reg(t + EGR) = UG;
  reg(t + CR1) = CEN | (1u << 7);  // ARPE
}

// TIM4 CH1 on PB6: one pulse, `delay` clocks after the start, `width` long.
void one_pulse_tim4(uint32_t delay, uint32_t width) {
  const uint32_t t = clockOn(4);
  pinAlternate(kGpiob, 6, 2);
  reg(t + ARR) = delay + width - 1;
  reg(t + CCR1) = delay;
  reg(t + CCMR1) = kPwm2;
  reg(t + CCER) = 1;
  reg(t + CR1) = OPM | CEN;
}

// TIM1 CH1 on PA8, centre-aligned (both directions' flags), PWM mode 1,
// MOE set; update interrupts at each end.
void centre_tim1(uint32_t arr, uint32_t ccr) {
  const uint32_t t = clockOn(1);
  pinAlternate(kGpioa, 8, 1);
  g_base = t;
  g_tick_count = 0;
  reg(t + ARR) = arr;
  reg(t + CCR1) = ccr;
  reg(t + CCMR1) = kPwm1;
  reg(t + CCER) = 1;
  reg(t + BDTR) = MOE;
  reg(t + DIER) = UIE;
  reg(kNvicIser) = 1u << 25;  // TIM1_UP_TIM10
  reg(t + CR1) = CMS_BOTH | CEN;
}

// TIM5 CH1 captures PA0's rising edges, each kept by the handler.
void capture_tim5() {
  const uint32_t t = clockOn(5);
  pinAlternate(kGpioa, 0, 2);
  g_base = t;
  g_capture_count = 0;
  reg(t + CCMR1) = kInput;
  reg(t + CCER) = 1;
  reg(t + DIER) = CC1IE;
  reg(kNvicIser + 4) = 1u << (50 - 32);
  reg(t + CR1) = CEN;
}

// TIM4 as an encoder on PB6 (TI1) and PB7 (TI2), both edges of both.
void encoder_tim4() {
  const uint32_t t = clockOn(4);
  pinAlternate(kGpiob, 6, 2);
  pinAlternate(kGpiob, 7, 2);
  reg(t + CCMR1) = kInput | (kInput << 8);
  reg(t + SMCR) = 3;
  reg(t + CNT) = 1000;
  reg(t + CR1) = CEN;
}

// TIM2's OC1REF (PWM mode 1, CCR1 of ARR + 1) as TRGO gates TIM3 (ITR1).
void gated_tim3_by_tim2(uint32_t arr, uint32_t ccr) {
  const uint32_t master = clockOn(2), slave = clockOn(3);
  reg(master + ARR) = arr;
  reg(master + CCR1) = ccr;
  reg(master + CCMR1) = kPwm1;
  reg(master + CR2) = 4u << 4;         // MMS: OC1REF
  reg(slave + SMCR) = (1u << 4) | 5u;  // ITR1, gated
  reg(slave + CR1) = CEN;
  reg(master + CR1) = CEN;
}

// TIM3's update as TRGO clocks TIM4 (ITR2, external clock mode 1): a 32-bit
// count of TIM3's clock in TIM4:TIM3.
void chain_tim3_tim4() {
  const uint32_t low = clockOn(3), high = clockOn(4);
  reg(low + CR2) = 2u << 4;           // MMS: update
  reg(high + SMCR) = (2u << 4) | 7u;  // ITR2, external clock
  reg(high + CR1) = CEN;
  reg(low + CR1) = CEN;
}
uint32_t chained_count() {
  // High, low, high again: a carry between the two reads is seen.
  for (;;) {
    const uint32_t high = reg(0x40000800 + CNT), low = reg(0x40000400 + CNT);
    if (reg(0x40000800 + CNT) == high) return (high << 16) | low;
  }
}

// A HAL time base on TIM6 (1 kHz update interrupt at 168 MHz) and the
// delay that waits on it: returns the milliseconds it waited.
uint32_t hal_delay(uint32_t ms) {
  if (clock_168() != 0) return 0xFFFFFFFFu;
  tick_start(6, 83, 999, 0);  // 84 MHz / 84 / 1000
  const uint32_t start = g_ms;
  while (g_ms - start < ms) {}
  return g_ms - start;
}
}
