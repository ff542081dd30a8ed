// A PWM image: the core at 168 MHz (board_clock), TIM3 channel 1 on PA6
// (AF2) at 20 kHz and 25 % from the 84 MHz APB1 timer clock (PSC 0, ARR
// 4199, CCR1 1050), then one simulated second of a polling loop on DWT's
// cycle counter, then pwm_done(), where the simulator stops
// (--until-symbol pwm_done). PWM_ON=0 sets up the same pin and registers
// but leaves the counter stopped: the twin that costs what the timer does
// not (bench/timer_figures.sh).
#include <cstdint>

#include "board_clock.h"

#ifndef PWM_ON
#error "PWM_ON must be 0 or 1"
#endif

namespace {

constexpr uint32_t kRccAhb1enr = 0x40023830, kRccApb1enr = 0x40023840, kGpioa = 0x40020000, kTim3 = 0x40000400;

}  // namespace

extern "C" __attribute__((noinline, noipa, used)) void pwm_done(uint32_t cycles) {
  asm volatile("" : : "r"(cycles) : "memory");
}

int main() {
  boardClock168MHz();
  reg(kRccAhb1enr) = reg(kRccAhb1enr) | (1u << 0);                         // GPIOA
  reg(kRccApb1enr) = reg(kRccApb1enr) | (1u << 1);                         // TIM3
  reg(kGpioa + 0x20) = (reg(kGpioa + 0x20) & ~(0xFu << 24)) | (2u << 24);  // AFRL: PA6 AF2
  reg(kGpioa + 0x00) = (reg(kGpioa + 0x00) & ~(3u << 12)) | (2u << 12);    // MODER: PA6 alternate
  reg(kTim3 + 0x2C) = 4'199;                                               // ARR
  reg(kTim3 + 0x34) = 1'050;                                               // CCR1
  reg(kTim3 + 0x18) = 6u << 4;                                             // CCMR1: OC1M PWM mode 1
  reg(kTim3 + 0x20) = 1u;                                                  // CCER: CC1E
  reg(kTim3 + 0x00) = PWM_ON ? 1u : 0u;                                    // CR1: CEN
  startCycleCounter();
  while (cycleCount() < kCoreHz) {}
  pwm_done(cycleCount());
  for (;;) {}
}
