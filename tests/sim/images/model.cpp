// Test image of the simulator's model tests: small functions the tests call
// through Board::call, each exercising one peripheral or exception rule.
#include <stdint.h>

#include "probe_clock.h"

namespace {

template <uint32_t A>
struct Reg {
  static volatile uint32_t &ref() { return *reinterpret_cast<volatile uint32_t *>(A); }
};
inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }

constexpr uint32_t kRccApb2enr = 0x40023844;
constexpr uint32_t kUsart1 = 0x40011000;
constexpr uint32_t kNvicIser = 0xE000E100, kNvicIspr = 0xE000E200, kNvicIp = 0xE000E400;

}  // namespace

extern "C" {

volatile uint32_t g_log[16];
volatile uint32_t g_log_n;
volatile uint32_t g_ticks;
volatile uint32_t g_flag;
volatile uint32_t g_initialised = 0x12345678;  // .data
volatile uint32_t g_zeroed;                    // .bss

void log_event(uint32_t v) {
  if (g_log_n < 16) g_log[g_log_n] = v;
  g_log_n = g_log_n + 1;
}

int main() { return 0; }

// Sends n bytes 'A', 'B', ... on USART1 at the given BRR by polling TXE,
// then waits for TC. Returns the number sent.
uint32_t uart1_send(uint32_t brr, uint32_t n) {
  reg(kRccApb2enr) |= 1u << 4;
  reg(kUsart1 + 0x08) = brr;
  reg(kUsart1 + 0x0C) = (1u << 13) | (1u << 3);
  for (uint32_t i = 0; i < n; ++i) {
    while (!(reg(kUsart1) & (1u << 7))) {}
    reg(kUsart1 + 0x04) = 'A' + i;
  }
  while (!(reg(kUsart1) & (1u << 6))) {}
  return n;
}

void set_priority(uint32_t irq, uint32_t prio) {
  *reinterpret_cast<volatile uint8_t *>(kNvicIp + irq) = static_cast<uint8_t>(prio << 4);
}
void enable_irq(uint32_t irq) { reg(kNvicIser + 4 * (irq >> 5)) = 1u << (irq & 31); }
void pend_irq(uint32_t irq) { reg(kNvicIspr + 4 * (irq >> 5)) = 1u << (irq & 31); }

// IRQ 28 logs 1, pends IRQ 29, logs 3; IRQ 29 logs 2. Whether 2 comes
// before 3 depends on the priorities the test gives them.
void IRQ28_Handler() {
  log_event(1);
  pend_irq(29);
  __asm volatile("dsb\n isb" ::: "memory");
  log_event(3);
}
void IRQ29_Handler() { log_event(2); }

// IRQ 30 clobbers the caller-saved FP registers.
extern void fp_clobber();
void IRQ30_Handler() { fp_clobber(); }

// IRQ 31 sets the flag.
void IRQ31_Handler() { g_flag = 1; }

// With PRIMASK set, pend IRQ 31: the flag must stay 0 until PRIMASK clears.
// Returns (flag while masked) | (flag right after CPSIE) << 1.
uint32_t primask_defers() {
  g_flag = 0;
  enable_irq(31);
  __asm volatile("cpsid i" ::: "memory");
  pend_irq(31);
  __asm volatile("dsb\n isb\n nop\n nop" ::: "memory");
  const uint32_t masked = g_flag;
  __asm volatile("cpsie i\n isb" ::: "memory");
  const uint32_t after = g_flag;
  return masked | after << 1;
}

void SysTick_Handler() { g_ticks = g_ticks + 1; }

void systick_start(uint32_t load, uint32_t ctrl) {
  reg(0xE000E014) = load;
  reg(0xE000E018) = 0;
  reg(0xE000E010) = ctrl;
}

void enable_fpu() { reg(0xE000ED88) |= 0x00F00000u; }
void enable_usage_fault() { reg(0xE000ED24) |= 1u << 18; }

void poke(uint32_t address, uint32_t value) { reg(address) = value; }
uint32_t peek(uint32_t address) { return reg(address); }
// A store and the load after it in one block of the engine's: a refusal a
// register store brings about applies to the very next access.
uint32_t poke_then_peek(uint32_t address, uint32_t value, uint32_t then) {
  reg(address) = value;
  return reg(then);
}

}  // extern "C"
