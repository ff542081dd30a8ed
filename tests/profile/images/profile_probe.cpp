// The profile's and the coverage's probe: functions of known costs called
// from main and from SysTick's handler, a branch that goes one way only
// (pick, in pick.s), sleep in WFI, and a known end (finished).
#include <cstdint>

namespace {
volatile uint32_t &reg(uint32_t address) { return *reinterpret_cast<volatile uint32_t *>(address); }
// SysTick (ARMv7-M B3.3): CSR ENABLE | TICKINT | CLKSOURCE (the core's clock).
constexpr uint32_t kSystCsr = 0xE000E010, kSystRvr = 0xE000E014, kSystCvr = 0xE000E018;
constexpr uint32_t kSystOn = 7;
volatile uint32_t g_ticks;
}  // namespace

extern "C" {
int pick(int x);  // pick.s
volatile int g_picked;

// Twenty NOPs and the return: 21 instructions, 1 cycle each, the return's
// pipeline refill charged where it returns to.
__attribute__((noinline)) void work() { asm volatile(".rept 20\n nop\n .endr"); }

// One call of work one level down, not a tail call.
__attribute__((noinline)) void outer() {
  work();
  asm volatile("" ::: "memory");
}

void SysTick_Handler() {
  work();
  work();
  if (++g_ticks == 3) reg(kSystCsr) = 0;
}

__attribute__((noinline)) void finished() { asm volatile("" ::: "memory"); }

int main() {
  for (int i = 0; i < 5; ++i) work();
  outer();
  for (int i = 0; i < 4; ++i) g_picked = g_picked + pick(20);
  reg(kSystRvr) = 9999;
  reg(kSystCvr) = 0;
  reg(kSystCsr) = kSystOn;
  while (g_ticks < 3) asm volatile("wfi");
  finished();
  for (;;) {}
}
}
