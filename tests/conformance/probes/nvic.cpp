// The exception model's bookkeeping: ICSR and SHCSR while exceptions nest,
// priority grouping and BASEPRI, BASEPRI_MAX, FAULTMASK on exception return,
// tail-chaining and the order of simultaneous arrivals, and when an
// interrupt pended or unmasked by the core itself is taken.
//
// Manual sections: B1.5.4 "Exception priorities and preemption" (group and
// subpriority, execution priority, BASEPRI), B1.5.8 "Exception return
// behavior" (FAULTMASK cleared except on return from NMI), B1.5
// "Exceptions on exception return, and tail-chaining exceptions", B3.2
// "Interrupt Control and State Register, ICSR", B3.2 "System Handler
// Control and State Register, SHCSR", B3.4 "Nested Vectored Interrupt
// Controller, NVIC", B5.2.3 MSR (BASEPRI_MAX), A3.7 "Memory access order"
// (the barriers, ISB as the context-synchronising point).
//
// Priorities here use only the top three bits, which every ARMv7-M core
// implements; the number of bits beyond those is IMPLEMENTATION DEFINED and
// not printed, only whether BASEPRI keeps exactly the implemented ones.
#include "probe.h"

using namespace probe;

namespace {

volatile uint32_t g_count[32];  // entries per device interrupt
uint32_t g_order[8];             // exception numbers in the order taken
uint32_t g_order_n;

void record() {
  const uint32_t n = ipsr();
  if (g_order_n < 8) g_order[g_order_n++] = n;
  if (n >= kExcIrq0 && n < kExcIrq0 + 32) ++g_count[n - kExcIrq0];
}

// ICSR fields (B3.2).
uint32_t vectactive(uint32_t icsr) { return icsr & 0x1FF; }
uint32_t rettobase(uint32_t icsr) { return (icsr >> 11) & 1; }
uint32_t vectpending(uint32_t icsr) { return (icsr >> 12) & 0x1FF; }
uint32_t isrpending(uint32_t icsr) { return (icsr >> 22) & 1; }

// Nesting: IRQ 1 (0x80) pends IRQ 2 (0xC0, stays pending) and IRQ 0 (0x40,
// preempts). Each reads ICSR; IRQ 0 reads IABR and SHCSR too.
uint32_t g_icsr_1a, g_icsr_1b, g_icsr_0, g_iabr_0, g_icsr_2;

}  // namespace

extern "C" void IRQ0_Handler() {
  record();
  g_icsr_0 = reg(kIcsr);
  g_iabr_0 = reg(kNvicIabr) & 0x7;
}
extern "C" void IRQ1_Handler() {
  record();
  g_icsr_1a = reg(kIcsr);
  irq_pend(2);
  dsb_isb();
  g_icsr_1b = reg(kIcsr);
  irq_pend(0);
  dsb_isb();
}
extern "C" void IRQ2_Handler() {
  record();
  g_icsr_2 = reg(kIcsr);
}

// System handlers nesting: SVC (0x80) pends PendSV (0x40), which preempts
// and reads SHCSR: SVCALLACT and PENDSVACT both set.
namespace {
uint32_t g_shcsr_pendsv, g_icsr_pendsv, g_shcsr_svc_after, g_icsr_svc;
}
extern "C" void PendSV_Handler() {
  record();
  g_shcsr_pendsv = reg(kShcsr);
  g_icsr_pendsv = reg(kIcsr);
}
extern "C" void SVC_Handler() {
  record();
  g_icsr_svc = reg(kIcsr);
  reg(kIcsr) = 1u << 28;  // PENDSVSET
  dsb_isb();
  g_shcsr_svc_after = reg(kShcsr);
}

// Tail-chaining: IRQ 4 (0x80) marks a reserved bit of its stacked xPSR and
// pends IRQ 5 at the same priority. IRQ 5 is taken on IRQ 4's return
// without unstacking (the Cortex-M4 always tail-chains; the architecture
// permits it): it finds the same frame at the same address, the
// mark still there. An unstack and stack again would have rebuilt the word
// from the xPSR, whose reserved bits are not kept. IRQ 5 removes the mark.
namespace {
constexpr uint32_t kReservedMark = 1u << 22;
uint32_t g_frame_4, g_frame_5, g_mark_seen, g_exc_return_4, g_exc_return_5;
uint32_t g_icsr_5;
}
extern "C" void tail_c(Frame* f, uint32_t exc_return) {
  record();
  if (ipsr() == kExcIrq0 + 4) {
    g_frame_4 = reinterpret_cast<uint32_t>(f);
    g_exc_return_4 = exc_return;
    f->xpsr |= kReservedMark;
    irq_pend(5);
    dsb_isb();
  } else {
    g_frame_5 = reinterpret_cast<uint32_t>(f);
    g_exc_return_5 = exc_return;
    g_icsr_5 = reg(kIcsr);
    g_mark_seen = (f->xpsr & kReservedMark) != 0;
    f->xpsr &= ~kReservedMark;
  }
}
PROBE_FRAME_HANDLER(IRQ4_Handler, tail_c)
PROBE_FRAME_HANDLER(IRQ5_Handler, tail_c)

// FAULTMASK and PRIMASK across a return: IRQ 6 sets both.
extern "C" void IRQ6_Handler() {
  record();
  asm volatile("cpsid f\n cpsid i" ::: "memory");
}

// NMI does not clear a FAULTMASK that the thread set.
namespace {
uint32_t g_nmi_count, g_nmi_ipsr;
}
extern "C" void NMI_Handler() {
  ++g_nmi_count;
  g_nmi_ipsr = ipsr();
}

// IRQ 7 is the victim of the masking and synchronisation tests.
extern "C" void IRQ7_Handler() { record(); }
namespace {
uint32_t g_seen_in_8;
}
extern "C" void IRQ8_Handler() {
  record();
  irq_pend(10);
  dsb_isb();
  g_seen_in_8 = g_count[10];
}
extern "C" void IRQ10_Handler() { record(); }
extern "C" void IRQ3_Handler() { record(); }
extern "C" void IRQ9_Handler() { record(); }

namespace {

void reset_order() {
  g_order_n = 0;
  for (auto& o : g_order) o = 0;
}

// Pends IRQ 7 by an ISPR write, DSB, ISB and reads its count on the very
// next instruction: the interrupt is taken before it (the ISB is context-synchronising, B3.4: the
// ISB makes the pend visible, so the exception is recognised at that
// boundary). Returns the count the load saw.
__attribute__((naked)) uint32_t ispr_then_isb(volatile uint32_t* /* r0 */) {
  asm volatile(
      "ldr r1, =0xE000E200\n"
      "movs r2, #(1 << 7)\n"
      "str r2, [r1]\n"
      "dsb\n"
      "isb\n"
      "ldr r0, [r0]\n"
      "bx lr\n"
      ".ltorg\n");
}
// The same through STIR, the software trigger register.
__attribute__((naked)) uint32_t stir_then_isb(volatile uint32_t* /* r0 */) {
  asm volatile(
      "ldr r1, =0xE000EF00\n"
      "movs r2, #7\n"
      "str r2, [r1]\n"
      "dsb\n"
      "isb\n"
      "ldr r0, [r0]\n"
      "bx lr\n"
      ".ltorg\n");
}
// IRQ 7 already pending under PRIMASK: CPSIE then ISB.
__attribute__((naked)) uint32_t cpsie_then_isb(volatile uint32_t* /* r0 */) {
  asm volatile(
      "cpsie i\n"
      "isb\n"
      "ldr r0, [r0]\n"
      "bx lr\n");
}
// IRQ 7 (0x80) pending under BASEPRI 0x40: BASEPRI 0, then ISB.
__attribute__((naked)) uint32_t basepri_then_isb(volatile uint32_t* /* r0 */) {
  asm volatile(
      "movs r1, #0\n"
      "msr basepri, r1\n"
      "isb\n"
      "ldr r0, [r0]\n"
      "bx lr\n");
}

}  // namespace

int main() {
  for (uint32_t n = 0; n <= 10; ++n) {
    irq_priority(n, 0x80);
    irq_enable(n);
  }

  // Thread mode, PRIMASK set, IRQ 1 pending: VECTACTIVE 0, VECTPENDING the
  // interrupt (PRIMASK does not hide it), ISRPENDING 1. RETTOBASE is not
  // defined in thread mode and not printed.
  asm volatile("cpsid i" ::: "memory");
  irq_priority(0, 0x40);
  irq_priority(2, 0xC0);
  irq_pend(1);
  dsb_isb();
  uint32_t icsr = reg(kIcsr);
  print("thread masked: vectactive", vectactive(icsr));
  print("thread masked: vectpending", vectpending(icsr));
  print("thread masked: isrpending", isrpending(icsr));
  print("thread masked: ispr", reg(kNvicIspr) & 0x7FF);
  // A pending PendSV alone: VECTPENDING 14, ISRPENDING 0 (it counts only
  // device interrupts).
  irq_unpend(1);
  reg(kIcsr) = 1u << 28;  // PENDSVSET
  dsb_isb();
  icsr = reg(kIcsr);
  print("thread pendsv: vectpending", vectpending(icsr));
  print("thread pendsv: isrpending", isrpending(icsr));
  print("thread pendsv: pendsvset", (icsr >> 28) & 1);
  reg(kIcsr) = 1u << 27;  // PENDSVCLR
  dsb_isb();
  print("thread pendsv cleared: pendsvset", (reg(kIcsr) >> 28) & 1);

  // Nesting of device interrupts.
  irq_pend(1);
  asm volatile("cpsie i" ::: "memory");
  dsb_isb();
  print("irq1: vectactive", vectactive(g_icsr_1a));
  print("irq1: rettobase", rettobase(g_icsr_1a));
  print("irq1: vectpending", vectpending(g_icsr_1a));
  print("irq1: isrpending", isrpending(g_icsr_1a));
  print("irq1 after pending irq2: vectpending", vectpending(g_icsr_1b));
  print("irq1 after pending irq2: isrpending", isrpending(g_icsr_1b));
  print("irq0 nested: vectactive", vectactive(g_icsr_0));
  print("irq0 nested: rettobase", rettobase(g_icsr_0));
  print("irq0 nested: vectpending", vectpending(g_icsr_0));
  print("irq0 nested: iabr", g_iabr_0);
  print("irq2 after: vectactive", vectactive(g_icsr_2));
  print("irq2 after: rettobase", rettobase(g_icsr_2));
  print("irq2 after: vectpending", vectpending(g_icsr_2));
  for (uint32_t i = 0; i < 3; ++i) print("nesting order", g_order[i]);
  print("after nesting: iabr", reg(kNvicIabr));

  // System handlers nesting: SVC at 0x80, PendSV at 0x40 (SHPR2[31:24],
  // SHPR3[23:16]).
  reset_order();
  reg(kShpr2) = 0x80u << 24;
  reg(kShpr3) = 0x40u << 16;
  asm volatile("svc #0" ::: "memory");
  print("svc: vectactive", vectactive(g_icsr_svc));
  print("svc: rettobase", rettobase(g_icsr_svc));
  print("pendsv in svc: shcsr", g_shcsr_pendsv);
  print("pendsv in svc: vectactive", vectactive(g_icsr_pendsv));
  print("pendsv in svc: rettobase", rettobase(g_icsr_pendsv));
  print("svc after pendsv: shcsr", g_shcsr_svc_after);
  print("thread: shcsr", reg(kShcsr));
  for (uint32_t i = 0; i < 2; ++i) print("system order", g_order[i]);

  static constexpr uint32_t kGroups[] = {5, 4};
  // Priority grouping. PRIGROUP 5: group priority is bits [7:6], so 0x40
  // and 0x60 are the same group; PRIGROUP 4: bits [7:5], 0x40 is higher.
  // BASEPRI masks by group priority (execution priority, B1.5.4).
  for (uint32_t group : kGroups) {
    set_prigroup(group);
    g_count[7] = 0;
    irq_priority(7, 0x40);
    set_basepri(0x60);
    irq_pend(7);
    dsb_isb();
    print(group == 5 ? "prigroup 5: irq 0x40 under basepri 0x60 taken"
                     : "prigroup 4: irq 0x40 under basepri 0x60 taken",
          g_count[7]);
    set_basepri(0);
    dsb_isb();
    print(group == 5 ? "prigroup 5: taken once basepri 0" : "prigroup 4: taken once basepri 0",
          g_count[7]);
  }
  // Preemption by group only: IRQ 8 active at 0x60 pends IRQ 10 at 0x40;
  // with PRIGROUP 5 both are group 0x40 and IRQ 10 waits for IRQ 8's return,
  // with PRIGROUP 4 it preempts.
  for (uint32_t group : kGroups) {
    set_prigroup(group);
    irq_priority(8, 0x60);
    irq_priority(10, 0x40);
    g_count[10] = 0;
    irq_pend(8);
    dsb_isb();
    print(group == 5 ? "prigroup 5: 0x40 preempts 0x60" : "prigroup 4: 0x40 preempts 0x60",
          g_seen_in_8);
    print(group == 5 ? "prigroup 5: 0x40 taken after" : "prigroup 4: 0x40 taken after",
          g_count[10]);
  }
  set_prigroup(0);

  // BASEPRI keeps the implemented priority bits only, as a priority field
  // does (B1.4.3 "The special-purpose mask registers").
  const uint8_t implemented = priority_mask(7);
  print("at least 3 priority bits", (implemented & 0xE0) == 0xE0);
  set_basepri(0xFF);
  print("basepri 0xff reads the implemented bits", basepri() == implemented);
  set_basepri(0x1F);
  print("basepri 0x1f reads 0x1f & implemented", basepri() == (0x1Fu & implemented));
  // BASEPRI_MAX writes only when they raise the priority (B5.2.3).
  set_basepri(0x80);
  set_basepri_max(0xA0);
  print("basepri 0x80, basepri_max 0xa0", basepri());
  set_basepri_max(0x40);
  print("basepri 0x80, basepri_max 0x40", basepri());
  set_basepri_max(0);
  print("basepri 0x40, basepri_max 0", basepri());
  set_basepri(0);
  set_basepri_max(0xC0);
  print("basepri 0, basepri_max 0xc0", basepri());
  set_basepri(0);

  // FAULTMASK is cleared by the return from IRQ 6; PRIMASK is not.
  irq_priority(6, 0x80);
  irq_pend(6);
  dsb_isb();
  print("after irq6 set both: faultmask", faultmask());
  print("after irq6 set both: primask", primask());
  asm volatile("cpsie i" ::: "memory");
  // NMI (ICSR.NMIPENDSET) preempts a FAULTMASK and leaves it set.
  asm volatile("cpsid f" ::: "memory");
  reg(kIcsr) = 1u << 31;
  dsb_isb();
  print("nmi under faultmask: entries", g_nmi_count);
  print("nmi: ipsr", g_nmi_ipsr);
  print("after nmi: faultmask", faultmask());
  asm volatile("cpsie f" ::: "memory");

  // Tail-chaining.
  reset_order();
  irq_priority(4, 0x80);
  irq_priority(5, 0x80);
  irq_pend(4);
  dsb_isb();
  print("tail: order first", g_order[0]);
  print("tail: order second", g_order[1]);
  print("tail: same frame address", g_frame_4 == g_frame_5);
  print("tail: frame untouched between handlers", g_mark_seen);
  print("tail: irq4 exc_return", g_exc_return_4);
  print("tail: irq5 exc_return", g_exc_return_5);
  print("tail: irq5 rettobase", rettobase(g_icsr_5));

  // Simultaneous arrival: IRQ 5 (0xC0) and IRQ 4 (0x40) pended under
  // PRIMASK, then released: the higher priority first, then the other
  // (tail-chained). Whether a late arrival during stacking replaces the
  // first vector cannot be seen without cycle timing; not probed.
  irq_priority(4, 0x40);
  irq_priority(5, 0xC0);
  reset_order();
  asm volatile("cpsid i" ::: "memory");
  irq_pend(5);
  irq_pend(4);
  dsb_isb();
  asm volatile("cpsie i" ::: "memory");
  dsb_isb();
  print("priority order: first", g_order[0]);
  print("priority order: second", g_order[1]);
  // Same priority: the lower exception number first (B1.5.4).
  irq_priority(3, 0x80);
  irq_priority(9, 0x80);
  reset_order();
  asm volatile("cpsid i" ::: "memory");
  irq_pend(9);
  irq_pend(3);
  dsb_isb();
  asm volatile("cpsie i" ::: "memory");
  dsb_isb();
  print("same priority order: first", g_order[0]);
  print("same priority order: second", g_order[1]);

  // Taken no later than the ISB after the core pends or unmasks it.
  irq_priority(7, 0x80);
  g_count[7] = 0;
  print("ispr, dsb, isb: taken before next", ispr_then_isb(&g_count[7]));
  g_count[7] = 0;
  print("stir, dsb, isb: taken before next", stir_then_isb(&g_count[7]));
  g_count[7] = 0;
  asm volatile("cpsid i" ::: "memory");
  irq_pend(7);
  dsb_isb();
  print("pending under primask: count", g_count[7]);
  print("cpsie, isb: taken before next", cpsie_then_isb(&g_count[7]));
  g_count[7] = 0;
  set_basepri(0x40);
  irq_pend(7);
  dsb_isb();
  print("pending under basepri: count", g_count[7]);
  print("basepri 0, isb: taken before next", basepri_then_isb(&g_count[7]));
  return 0;
}
