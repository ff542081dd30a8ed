// An idle image: a 1 ms SysTick tick (16 MHz, the clock after reset) and,
// between ticks, either WFI (IDLE_WFI=1: the core sleeps, as an RTOS's idle
// hook makes it) or a loop polling the tick count (IDLE_WFI=0). It runs
// kTicks ticks, then calls idle_done(), where the simulator stops
// (--until-symbol idle_done). Board-neutral as bench.elf: only the core and
// its SysTick; the vector table is its own, through VTOR.
#include <cstdint>

#ifndef IDLE_WFI
#error "IDLE_WFI must be 0 or 1"
#endif

namespace {

constexpr uint32_t kTicks = 1000;            // one simulated second
constexpr uint32_t kCyclesPerTick = 16'000;  // 1 ms at 16 MHz
volatile uint32_t g_ticks;

extern "C" void idle_tick() { g_ticks = g_ticks + 1; }
extern "C" void idle_fault() {
  for (;;) {}
}
extern "C" char _estack[];

// Exceptions 0..15: SysTick is the 16th entry. 512-byte aligned, as VTOR.TBLOFF takes it on a chip with 82 interrupts.
alignas(512) const uintptr_t kVectors[16] = {
    reinterpret_cast<uintptr_t>(_estack),
    reinterpret_cast<uintptr_t>(idle_fault),
    reinterpret_cast<uintptr_t>(idle_fault),
    reinterpret_cast<uintptr_t>(idle_fault),
    reinterpret_cast<uintptr_t>(idle_fault),
    reinterpret_cast<uintptr_t>(idle_fault),
    reinterpret_cast<uintptr_t>(idle_fault),
    0,
    0,
    0,
    0,
    reinterpret_cast<uintptr_t>(idle_fault),
    reinterpret_cast<uintptr_t>(idle_fault),
    0,
    reinterpret_cast<uintptr_t>(idle_fault),
    reinterpret_cast<uintptr_t>(idle_tick),
};

volatile uint32_t &reg(uint32_t address) { return *reinterpret_cast<volatile uint32_t *>(address); }

}  // namespace

extern "C" __attribute__((noinline, noipa, used)) void idle_done(uint32_t ticks) {
  asm volatile("" : : "r"(ticks) : "memory");
}

int main() {
  reg(0xE000ED08) = reinterpret_cast<uintptr_t>(kVectors);  // VTOR
  reg(0xE000E014) = kCyclesPerTick - 1;                     // SYST_RVR
  reg(0xE000E018) = 0;                                      // SYST_CVR
  reg(0xE000E010) = 7;                                      // SYST_CSR: ENABLE, TICKINT, processor clock
  while (g_ticks < kTicks) {
    const uint32_t seen = g_ticks;
#if IDLE_WFI
    asm volatile("wfi" ::: "memory");
#endif
    while (g_ticks == seen) {}
  }
  idle_done(g_ticks);
  for (;;) {}
}
