// The floating-point context: CONTROL.FPCA, the extended frame (S0-S15,
// FPSCR, a reserved word) and EXC_RETURN 0xFFFFFFE1/E9/ED, lazy state
// preservation (FPCCR.LSPEN, LSPACT, the FPCCR state bits, FPCAR),
// FPCCR.ASPEN, FPDSCR as the handler's FPSCR, and what the interrupted code
// gets back: the frame's S0-S15 and FPSCR when the handler used the FPU,
// whatever the handler left in S16-S31.
//
// Manual sections: B1.4.4 "The special-purpose CONTROL register" (FPCA),
// B1.5.6 "Exception entry behavior" (PushStack, UpdateFPCCR), B1.5.7 "Stack
// alignment on exception entry" (the extended frame's layout), B1.5.8
// "Exception return behavior" (PopStack and LSPACT), "Lazy context save of
// FP state" in B1.5, B3.2 "Floating-point Context Control Register, FPCCR",
// "FPCAR" and "FPDSCR".
//
// The probe's own C code is integer-only; every FP register access is in the
// small assembly helpers, so FPCA changes only where the probe says.
#include "probe.h"

using namespace probe;

// FP helpers (each a few instructions, no stack).
extern "C" {
void fp_set(uint32_t s0, uint32_t s1, uint32_t s16);  // also the first FP use
uint32_t fp_s0();
uint32_t fp_s1();
uint32_t fp_s16();
uint32_t fp_fpscr();
void fp_set_fpscr(uint32_t v);
// Fills the 0x80 bytes below the caller's stack pointer with 0xDEADBEEF,
// then SVC with r0 = id: the frame's FP slots show what entry wrote.
void fill_and_svc(uint32_t id);
}
asm(R"(
  .text
  .thumb
  .syntax unified
  .thumb_func
  .global fp_set
fp_set:
  vmov s0, r0
  vmov s1, r1
  vmov s16, r2
  bx lr
  .thumb_func
  .global fp_s0
fp_s0:
  vmov r0, s0
  bx lr
  .thumb_func
  .global fp_s1
fp_s1:
  vmov r0, s1
  bx lr
  .thumb_func
  .global fp_s16
fp_s16:
  vmov r0, s16
  bx lr
  .thumb_func
  .global fp_fpscr
fp_fpscr:
  vmrs r0, fpscr
  bx lr
  .thumb_func
  .global fp_set_fpscr
fp_set_fpscr:
  vmsr fpscr, r0
  bx lr
  .thumb_func
  .global fill_and_svc
fill_and_svc:
  push {r4, lr}
  mov r1, sp
  sub r2, r1, #0x80
  ldr r3, =0xDEADBEEF
1:
  str r3, [r2], #4
  cmp r2, r1
  bne 1b
  svc #0
  pop {r4, pc}
  .ltorg
)");

namespace {

constexpr uint32_t kFill = 0xDEADBEEF;
constexpr uint32_t kFpccrAspen = 1u << 31;
constexpr uint32_t kFpccrLspen = 1u << 30;
// The thread's FPSCR: round towards zero, IOC and DZC set. The handler's
// default (FPDSCR): round towards minus infinity, nothing else.
constexpr uint32_t kThreadFpscr = 0x00C00003;
constexpr uint32_t kHandlerFpscr = 0x00800000;
// The FPSCR bits a new FP context takes from FPDSCR (AHP, DN, FZ, RMode);
// only these are printed for the handler's FPSCR.
constexpr uint32_t kFpscrControlBits = 0x07C00000;

// One SVC's view from the handler.
struct View {
  uint32_t exc_return, control, fpccr, fpcar, fpcar_off, slot_s0, slot_fpscr;
  uint32_t handler_fpscr, slot_s0_after, slot_fpscr_after, fpccr_after, control_after;
};
View g_view[8];

}  // namespace

// The extended frame: r0-r3, r12, lr, pc, xpsr, S0-S15, FPSCR, reserved.
constexpr uint32_t kSlotS0 = 8, kSlotS1 = 9, kSlotFpscr = 24;

extern "C" void svc_c(Frame* f, uint32_t exc_return) {
  uint32_t* w = reinterpret_cast<uint32_t*>(f);
  const uint32_t id = f->r0;
  View& v = g_view[id & 7];
  v.exc_return = exc_return;
  v.control = control();
  v.fpccr = reg(kFpccr);
  v.fpcar = reg(kFpcar);
  v.fpcar_off = v.fpcar - reinterpret_cast<uint32_t>(f);
  const bool extended = (exc_return & 0x10) == 0;
  if (extended) {
    v.slot_s0 = w[kSlotS0];
    v.slot_fpscr = w[kSlotFpscr];
  }
  switch (id) {
    case 1:
      // Lazy: the first FP instruction in the handler writes S0-S15 and
      // FPSCR to the reserved slots and starts the handler's FP context
      // with FPSCR from FPDSCR. Then the handler changes S0 and S16 and
      // the frame's S1.
      v.handler_fpscr = fp_fpscr() & kFpscrControlBits;
      v.slot_s0_after = w[kSlotS0];
      v.slot_fpscr_after = w[kSlotFpscr];
      v.fpccr_after = reg(kFpccr);
      v.control_after = control();
      fp_set(0xAAAA0000, 0xAAAA0001, 0xBBBB0016);
      fp_set_fpscr(0);
      w[kSlotS1] = 0x55550001;
      break;
    case 2:
      // Lazy, the FPU untouched: LSPACT still set at return, so the frame's
      // slots are not read back; this write is lost.
      w[kSlotS0] = 0x99990000;
      break;
    case 3:
      // LSPEN 0: entry wrote the slots; a changed slot is what comes back.
      w[kSlotS0] = 0x77770000;
      break;
    case 4:
      // ASPEN 0, FPCA 0: a basic frame; nothing protects S0.
      fp_set(0x44440000, 0x44440001, 0x44440016);
      break;
    case 5:
      // From unprivileged thread: FPCCR.USER set. Give privilege back.
      set_control(control() & ~1u);
      break;
    default:
      break;
  }
}
PROBE_FRAME_HANDLER(SVC_Handler, svc_c)

// Nested: IRQ 11 uses the FPU, then pends IRQ 12, which preempts.
namespace {
uint32_t g_irq12_exc_return, g_irq12_fpccr, g_irq11_control, g_irq11_exc_return;
}
extern "C" void irq_c(Frame*, uint32_t exc_return) {
  if (ipsr() == kExcIrq0 + 11) {
    g_irq11_exc_return = exc_return;
    fp_set(0x11110000, 0x11110001, fp_s16());
    g_irq11_control = control();
    irq_pend(12);
    dsb_isb();
  } else {
    g_irq12_exc_return = exc_return;
    g_irq12_fpccr = reg(kFpccr);
  }
}
PROBE_FRAME_HANDLER(IRQ11_Handler, irq_c)
PROBE_FRAME_HANDLER(IRQ12_Handler, irq_c)

namespace {

alignas(8) uint32_t g_psp_stack[512];

// What the thread saw after each SVC.
struct After {
  uint32_t s0, s1, s16, fpscr, control;
};
After g_after[8];

void snapshot(uint32_t id) {
  After& a = g_after[id];
  a.s0 = fp_s0();
  a.s1 = fp_s1();
  a.s16 = fp_s16();
  a.fpscr = fp_fpscr();
  a.control = control();
}

// The thread on PSP (privileged, SPSEL 1): one SVC per case above.
extern "C" void psp_thread() {
  fp_set(0x10100000, 0x10100001, 0x10100016);
  fp_set_fpscr(kThreadFpscr);
  fill_and_svc(1);
  snapshot(1);
  fp_set(0x20200000, 0x20200001, 0x20200016);
  fill_and_svc(2);
  snapshot(2);
  reg(kFpccr) = kFpccrAspen;  // lazy stacking off
  dsb_isb();
  fp_set(0x30300000, 0x30300001, 0x30300016);
  fill_and_svc(3);
  snapshot(3);
  reg(kFpccr) = 0;  // no automatic state preservation at all
  dsb_isb();
  set_control(control() & ~4u);  // FPCA 0
  fp_set(0x40400000, 0x40400001, 0x40400016);
  g_after[0].control = control();  // FPCA stays 0 without ASPEN
  fill_and_svc(4);
  snapshot(4);
  reg(kFpccr) = kFpccrAspen | kFpccrLspen;
  dsb_isb();
  // Unprivileged with FP in use.
  fp_set(0x50500000, 0x50500001, 0x50500016);
  fp_set_fpscr(kThreadFpscr);
  set_control(control() | 1);
  fill_and_svc(5);
  snapshot(5);
}

void run_on_psp(void (*fn)()) {
  set_psp(reinterpret_cast<uint32_t>(&g_psp_stack[512]));
  asm volatile(
      "mov r4, sp\n"
      "mrs r0, control\n"
      "orr r0, r0, #2\n"
      "msr control, r0\n"
      "isb\n"
      "blx %0\n"
      "mrs r0, control\n"
      "bic r0, r0, #2\n"
      "msr control, r0\n"
      "isb\n"
      "mov sp, r4\n" ::"r"(fn)
      : "r0", "r1", "r2", "r3", "r4", "r12", "lr", "memory");
}

}  // namespace

int main() {
  // Reset state: FPCCR with ASPEN and LSPEN, FPCA 0 (no FP instruction yet).
  print("reset fpccr", reg(kFpccr));
  print("reset control", control());
  // SVC before any FP use: a basic frame.
  asm volatile("movs r0, #0\n svc #0" ::: "r0", "r1", "r2", "r3", "r12", "lr", "memory");
  print("no fp yet: exc_return", g_view[0].exc_return);
  // The first FP instruction sets FPCA (ASPEN).
  fp_set(1, 2, 3);
  print("after first fp instruction: control", control());
  reg(kFpdscr) = kHandlerFpscr;
  print("fpdscr", reg(kFpdscr));

  run_on_psp(psp_thread);

  const char* names[] = {"", "lazy, fp used", "lazy, fp unused", "lspen 0", "aspen 0",
                         "unprivileged"};
  for (uint32_t id = 1; id <= 5; ++id) {
    const View& v = g_view[id];
    const After& a = g_after[id];
    char line[64];
    auto name = [&](const char* what) {
      uint32_t n = 0;
      for (const char* p = names[id]; *p; ++p) line[n++] = *p;
      line[n++] = ':';
      line[n++] = ' ';
      for (const char* p = what; *p && n < sizeof line - 1; ++p) line[n++] = *p;
      line[n] = '\0';
      return line;
    };
    print(name("exc_return"), v.exc_return);
    print(name("handler control"), v.control);
    if (id != 3 && id != 4) {
      // FPCCR's state bits and FPCAR are written only by lazy stacking.
      print(name("fpccr at entry"), v.fpccr);
      print(name("fpcar - frame"), v.fpcar_off);
    } else {
      print(name("fpccr.lspact at entry"), v.fpccr & 1);
      print(name("fpcar unchanged"), v.fpcar == g_view[id - 1].fpcar);
    }
    if (id != 4) {
      print(name("s0 slot is fill at entry"), v.slot_s0 == kFill);
      print(name("fpscr slot is fill at entry"), v.slot_fpscr == kFill);
    }
    if (id == 1) {
      print(name("handler fpscr ahp/dn/fz/rmode"), v.handler_fpscr);
      print(name("s0 slot after fp use"), v.slot_s0_after);
      print(name("fpscr slot after fp use"), v.slot_fpscr_after);
      print(name("fpccr after fp use"), v.fpccr_after);
      print(name("control after fp use"), v.control_after);
    }
    if (id == 3) print(name("s0 slot at entry"), v.slot_s0);
    print(name("thread s0 after"), a.s0);
    print(name("thread s1 after"), a.s1);
    print(name("thread s16 after"), a.s16);
    print(name("thread fpscr after"), a.fpscr);
    print(name("thread control after"), a.control);
  }
  print("aspen 0: control after fp instruction", g_after[0].control);

  // MMRDY and BFRDY follow SHCSR's enables and the faults' priorities.
  reg(kShcsr) = (1u << 16) | (1u << 17);  // MEMFAULTENA, BUSFAULTENA
  fp_set(6, 6, 6);
  asm volatile("movs r0, #6\n svc #0" ::: "r0", "r1", "r2", "r3", "r12", "lr", "memory");
  print("faults enabled: fpccr at entry", g_view[6].fpccr);
  reg(kShcsr) = 0;

  // Handler-mode FP context: IRQ 12 preempting IRQ 11, which used the FPU.
  irq_priority(11, 0x80);
  irq_priority(12, 0x40);
  irq_enable(11);
  irq_enable(12);
  fp_set(0x60600000, 0x60600001, 0x60600016);
  irq_pend(11);
  dsb_isb();
  print("irq11: exc_return", g_irq11_exc_return);
  print("irq11: control after fp use", g_irq11_control);
  print("irq12 nested: exc_return", g_irq12_exc_return);
  print("irq12 nested: fpccr at entry", g_irq12_fpccr);
  print("after irqs: s0", fp_s0());
  print("after irqs: s16", fp_s16());
  return 0;
}
