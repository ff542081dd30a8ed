// Modes, privilege and stacks: thread and handler mode, CONTROL.nPRIV and
// SPSEL, MSP and PSP, IPSR as MRS and the stacked xPSR see it, an SVC from an
// unprivileged thread on PSP that raises the thread's privilege, one handler
// bound to two interrupts.
//
// Manual sections: B1.3 "Modes, privilege and stacks", B1.4.4 "The special-
// purpose CONTROL register", B1.5.6 "Exception entry behavior", B1.5.8
// "Exception return behavior", B5.2.2 MRS and B5.2.3 MSR (what an
// unprivileged or handler-mode write does).
//
// No FP instruction runs in this image, so CONTROL.FPCA stays 0 and every
// frame is a basic one.
#include "probe.h"

using namespace probe;

namespace {

// Stack of the unprivileged thread: 8-byte aligned top, so the 8-word frame
// sits exactly below it (no alignment padding, B1.5.7 "Stack alignment on
// exception entry").
alignas(8) uint32_t g_task_stack[128];
uint32_t task_top() { return reinterpret_cast<uint32_t>(&g_task_stack[128]); }

// What the SVC handler saw, printed once back in privileged thread mode
// (semihosting is not used from unprivileged code: a debugger may refuse it).
struct SvcView {
  uint32_t ipsr, control, exc_return, stacked_r0, stacked_pc_offset, stacked_ipsr;
  uint32_t psp_below_top, on_msp, basepri_written;
  uint32_t control_after_spsel_write, sp_after_spsel_write_is_msp;
};
SvcView g_svc[2];
uint32_t g_svc_count;

// Thread-mode observations of the unprivileged task.
uint32_t g_task_control_before, g_task_basepri_before, g_task_control_write;
uint32_t g_task_control_after, g_task_basepri_after, g_task_sp_is_psp;

}  // namespace

// The address right after each SVC instruction of this image: the stacked
// return address must be exactly it (B1.5.6: the frame's ReturnAddress for
// SVC is the next instruction).
extern "C" char after_svc_priv[], after_svc_task[];

extern "C" void svc_c(Frame* f, uint32_t exc_return) {
  SvcView& v = g_svc[g_svc_count < 2 ? g_svc_count : 1];
  v.ipsr = ipsr();
  v.control = control();
  v.exc_return = exc_return;
  v.stacked_r0 = f->r0;
  v.stacked_ipsr = f->xpsr & 0x1FF;
  const uint32_t expected = f->r0 == 1 ? reinterpret_cast<uint32_t>(after_svc_priv)
                                       : reinterpret_cast<uint32_t>(after_svc_task);
  v.stacked_pc_offset = f->pc - (expected & ~1u);
  v.psp_below_top = task_top() - psp();
  uint32_t sp;
  asm volatile("mov %0, sp" : "=r"(sp));
  v.on_msp = sp == msp();
  // Handler mode is privileged whatever CONTROL.nPRIV says: BASEPRI takes
  // the write.
  set_basepri(0x80);
  v.basepri_written = basepri();
  set_basepri(0);
  // SPSEL cannot be set in handler mode (B5.2.3): the write changes nothing
  // and the handler stays on MSP.
  set_control(control() | 2);
  v.control_after_spsel_write = control();
  asm volatile("mov %0, sp" : "=r"(sp));
  v.sp_after_spsel_write_is_msp = sp == msp();
  // SVC 2 from the task asks for privilege: clear the thread's nPRIV. The
  // write lands in handler mode and takes effect in thread mode on return.
  if (f->r0 == 2) set_control(control() & ~1u);
  ++g_svc_count;
}
PROBE_FRAME_HANDLER(SVC_Handler, svc_c)

// The unprivileged task, entered on PSP with nPRIV set. Its writes to
// BASEPRI and CONTROL are ignored (B5.2.3: unprivileged MSR writes only
// APSR), then SVC 2 makes it privileged and BASEPRI takes its write.
extern "C" void task_body() {
  g_task_control_before = control();
  set_basepri(0x40);
  g_task_basepri_before = basepri();
  set_control(0);  // would clear nPRIV and SPSEL: ignored
  g_task_control_write = control();
  asm volatile(
      "movs r0, #2\n"
      "svc #0\n"
      ".global after_svc_task\n"
      "after_svc_task:\n" ::
          : "r0", "memory");
  g_task_control_after = control();
  set_basepri(0x40);
  g_task_basepri_after = basepri();
  set_basepri(0);
  uint32_t sp;
  asm volatile("mov %0, sp" : "=r"(sp));
  g_task_sp_is_psp = sp == psp();
}

namespace {

// Runs task_body in thread mode on PSP, unprivileged, and comes back to MSP
// privileged (the task raised its privilege through SVC 2, so the final
// CONTROL write is allowed).
void run_task() {
  set_psp(task_top());
  asm volatile(
      "mov r4, sp\n"      // keep MSP's value; thread mode switches to PSP
      "movs r0, #3\n"     // nPRIV | SPSEL
      "msr control, r0\n"
      "isb\n"
      "bl task_body\n"
      "movs r0, #0\n"
      "msr control, r0\n"
      "isb\n"
      "mov sp, r4\n" ::
          : "r0", "r1", "r2", "r3", "r4", "r12", "lr", "memory");
}

// One handler bound to IRQ 3 and IRQ 9 (below): it records IPSR, the IPSR
// field of MRS xPSR, and for IRQ 9, which IRQ 3 pends at a higher priority,
// the stacked xPSR's IPSR: the exception it preempted (B1.5.6: the frame
// holds the xPSR of the interrupted context).
uint32_t g_shared_ipsr[4], g_shared_xpsr[4], g_shared_stacked[4];
uint32_t g_shared_count;

}  // namespace

extern "C" void shared_c(Frame* f, uint32_t) {
  const uint32_t i = g_shared_count < 4 ? g_shared_count : 3;
  g_shared_ipsr[i] = ipsr();
  g_shared_xpsr[i] = xpsr() & 0x1FF;
  g_shared_stacked[i] = f->xpsr & 0x1FF;
  ++g_shared_count;
  if (ipsr() == kExcIrq0 + 3 && g_shared_count == 1) {
    irq_pend(9);  // higher priority: preempts here
    dsb_isb();
  }
}
PROBE_FRAME_HANDLER(shared_irq, shared_c)
extern "C" void IRQ3_Handler() noexcept __attribute__((alias("shared_irq")));
extern "C" void IRQ9_Handler() noexcept __attribute__((alias("shared_irq")));

int main() {
  // Thread mode after reset: privileged, on MSP, IPSR 0.
  print("reset ipsr", ipsr());
  print("reset control", control());

  // SVC from privileged thread mode on MSP.
  asm volatile(
      "movs r0, #1\n"
      "svc #0\n"
      ".global after_svc_priv\n"
      "after_svc_priv:\n" ::
          : "r0", "r1", "r2", "r3", "r12", "lr", "memory");
  // The unprivileged task on PSP and its SVC.
  run_task();

  for (uint32_t i = 0; i < 2; ++i) {
    const SvcView& v = g_svc[i];
    print(i == 0 ? "svc from msp: ipsr" : "svc from psp: ipsr", v.ipsr);
    print(i == 0 ? "svc from msp: control" : "svc from psp: control", v.control);
    print(i == 0 ? "svc from msp: exc_return" : "svc from psp: exc_return", v.exc_return);
    print(i == 0 ? "svc from msp: stacked r0" : "svc from psp: stacked r0", v.stacked_r0);
    print(i == 0 ? "svc from msp: stacked pc - after svc" : "svc from psp: stacked pc - after svc",
          v.stacked_pc_offset);
    print(i == 0 ? "svc from msp: stacked ipsr" : "svc from psp: stacked ipsr", v.stacked_ipsr);
    print(i == 0 ? "svc from msp: handler on msp" : "svc from psp: handler on msp", v.on_msp);
    print(i == 0 ? "svc from msp: basepri written" : "svc from psp: basepri written",
          v.basepri_written);
    print(i == 0 ? "svc from msp: control after spsel write"
                 : "svc from psp: control after spsel write",
          v.control_after_spsel_write);
    print(i == 0 ? "svc from msp: sp still msp after spsel write"
                 : "svc from psp: sp still msp after spsel write",
          v.sp_after_spsel_write_is_msp);
  }
  // The task's frame: 8 words just below its stack top.
  print("svc from psp: task top - psp", g_svc[1].psp_below_top);
  print("svc count", g_svc_count);
  print("task: control at start", g_task_control_before);
  print("task: basepri after unprivileged write", g_task_basepri_before);
  print("task: control after unprivileged write", g_task_control_write);
  print("task: control after svc", g_task_control_after);
  print("task: basepri after privileged write", g_task_basepri_after);
  print("task: sp is psp", g_task_sp_is_psp);
  print("back: control", control());

  // The shared handler: IRQ 3 at priority 0x80 pends IRQ 9 at 0x40.
  irq_priority(3, 0x80);
  irq_priority(9, 0x40);
  irq_enable(3);
  irq_enable(9);
  irq_pend(3);
  dsb_isb();
  print("shared: entries", g_shared_count);
  for (uint32_t i = 0; i < 2; ++i) {
    print(i == 0 ? "shared 1: ipsr" : "shared 2: ipsr", g_shared_ipsr[i]);
    print(i == 0 ? "shared 1: xpsr ipsr field" : "shared 2: xpsr ipsr field", g_shared_xpsr[i]);
    print(i == 0 ? "shared 1: stacked ipsr" : "shared 2: stacked ipsr", g_shared_stacked[i]);
  }
  print("thread again: ipsr", ipsr());
  return 0;
}
