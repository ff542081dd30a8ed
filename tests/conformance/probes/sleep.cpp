// Sleep: WFI and WFE, SEV and the event register, SCR.SLEEPONEXIT and
// SCR.SEVONPEND. Sleep is only visible through time, so each line counts
// SysTick interrupts (1 tick = 0x10000 processor cycles) or idle-loop runs
// around a sleep; how long a busy loop runs between two ticks depends on the
// core's speed and is not printed.
//
// Manual sections: B1.5 "Power management", "Wait For Interrupt", "Wait For
// Event and Send Event" (the event register, SEVONPEND), B3.2 "System
// Control Register, SCR", B3.3 "The system timer, SysTick".
//
// The Cortex-M4 wakes from WFI only for an interrupt (the architecture also
// allows spurious wake-ups, which this core does not make); every count
// below assumes no other interrupt than SysTick is enabled.
#include "probe.h"

using namespace probe;

namespace {

constexpr uint32_t kScrSleepOnExit = 1u << 1;
constexpr uint32_t kScrSevOnPend = 1u << 4;

volatile uint32_t g_ticks;
volatile uint32_t g_wakeups;        // idle-loop runs
uint32_t g_wakeups_at_tick[16];     // g_wakeups when tick n came
volatile uint32_t g_stop_sleeping_at;  // tick that clears SLEEPONEXIT

void wfi() { asm volatile("wfi" ::: "memory"); }
void wfe() { asm volatile("wfe" ::: "memory"); }
void sev() { asm volatile("sev" ::: "memory"); }

void systick_start() {
  reg(kSystCsr) = 0;
  reg(kSystRvr) = 0xFFFF;
  reg(kSystCvr) = 0;
  reg(kSystCsr) = 7;  // ENABLE, TICKINT, processor clock
}
void systick_stop() { reg(kSystCsr) = 0; }

}  // namespace

extern "C" void SysTick_Handler() {
  const uint32_t t = g_ticks + 1;
  g_ticks = t;
  if (t < 16) g_wakeups_at_tick[t] = g_wakeups;
  if (t == g_stop_sleeping_at) reg(kScr) = reg(kScr) & ~kScrSleepOnExit;
}

extern "C" void IRQ20_Handler() {}

int main() {
  // WFI wakes for a pending interrupt that PRIMASK keeps from being taken;
  // the handler runs once PRIMASK is cleared. No timer runs: a WFI that
  // did not wake would end the run by its timeout.
  irq_priority(20, 0x80);
  irq_enable(20);
  asm volatile("cpsid i" ::: "memory");
  irq_pend(20);
  dsb_isb();
  wfi();
  print("wfi with a pending interrupt under primask: returned", 1);
  print("wfi under primask: interrupt still pending", (reg(kNvicIspr) >> 20) & 1);
  asm volatile("cpsie i" ::: "memory");
  dsb_isb();
  print("wfi under primask: pending after primask cleared", (reg(kNvicIspr) >> 20) & 1);
  irq_disable(20);

  // SEV sets the event register; WFE clears it and does not sleep.
  sev();
  wfe();
  print("wfe after sev: returned", 1);

  // WFI and WFE without an event: they sleep until the next tick.
  systick_start();
  uint32_t t0 = g_ticks;
  wfi();
  print("wfi: ticks passed", g_ticks != t0);
  // QEMU departs here: its WFE never sleeps (0 ticks pass). The manual's
  // WFE suspends execution while the event register is clear until a
  // wake-up event, here the SysTick exception.
  sev();
  wfe();  // clears the event register
  t0 = g_ticks;
  wfe();
  print("wfe without event: ticks passed", g_ticks != t0);

  // An idle loop of WFI between ticks runs once per tick.
  t0 = g_ticks;
  while (g_ticks < t0 + 1) {
  }
  const uint32_t first = g_ticks;
  g_wakeups = 0;
  while (g_ticks < first + 8) {
    wfi();
    g_wakeups = g_wakeups + 1;
  }
  uint32_t min = 0xFFFFFFFF, max = 0;
  for (uint32_t t = first + 2; t <= first + 8 && t < 16; ++t) {
    const uint32_t d = g_wakeups_at_tick[t] - g_wakeups_at_tick[t - 1];
    if (d < min) min = d;
    if (d > max) max = d;
  }
  print("idle wfi loop: fewest runs between two ticks", min);
  print("idle wfi loop: most runs between two ticks", max);

  // SLEEPONEXIT: after the tick that ends a WFI the core goes back to sleep
  // on every return to thread mode, without running thread code, until the
  // handler clears SLEEPONEXIT (on the fourth tick from here). QEMU
  // departs: it ignores SLEEPONEXIT and resumes the thread after the first
  // tick (1). The manual's exception return to thread mode with
  // SCR.SLEEPONEXIT set enters sleep as a WFI would, so 4 ticks pass.
  t0 = g_ticks;
  g_stop_sleeping_at = t0 + 4;
  reg(kScr) = reg(kScr) | kScrSleepOnExit;
  dsb_isb();
  wfi();
  print("sleeponexit: ticks before thread ran again", g_ticks - t0);
  reg(kScr) = reg(kScr) & ~kScrSleepOnExit;
  g_stop_sleeping_at = 0;

  // SEVONPEND: a disabled interrupt becoming pending sets the event
  // register, so WFE returns before the next tick.
  irq_disable(20);
  irq_unpend(20);
  reg(kScr) = reg(kScr) | kScrSevOnPend;
  dsb_isb();
  // Start right after a tick: the window below is far shorter than a tick.
  t0 = g_ticks;
  while (g_ticks == t0) {
  }
  sev();
  wfe();
  t0 = g_ticks;
  irq_pend(20);
  dsb_isb();
  wfe();
  print("sevonpend: wfe returned before a tick", g_ticks == t0);
  irq_unpend(20);
  // Without SEVONPEND the same pend does not wake WFE: it waits for the
  // tick. QEMU departs (its WFE returns at once, 0); the manual gives no
  // wake-up event here but the SysTick exception.
  reg(kScr) = reg(kScr) & ~kScrSevOnPend;
  dsb_isb();
  t0 = g_ticks;
  while (g_ticks == t0) {
  }
  sev();
  wfe();
  t0 = g_ticks;
  irq_pend(20);
  dsb_isb();
  wfe();
  print("no sevonpend: wfe waited for a tick", g_ticks != t0);
  irq_unpend(20);
  systick_stop();
  return 0;
}
