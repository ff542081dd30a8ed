// Two tasks on PSP switched by PendSV, both using every FP register: each
// keeps its own S0-S31 and FPSCR across 1000 switches, with lazy stacking on
// (FPCCR.LSPEN 1) and off. The switch is the usual RTOS one: S16-S31 saved
// by the handler when EXC_RETURN bit 4 says the frame is extended (its VSTM
// also completes a pending lazy save of S0-S15 into the old task's frame),
// S0-S15 and FPSCR in the hardware's extended frame.
//
// Manual sections: B1.5.6 "Exception entry behavior", B1.5.7 "Stack
// alignment on exception entry" (the extended frame), B1.5.8 "Exception
// return behavior" (EXC_RETURN bit 4, CONTROL.FPCA), "Lazy context save of
// FP state" in B1.5.
#include "probe.h"

using namespace probe;

namespace {

constexpr uint32_t kRounds = 500;  // yields per task; 1001 switches a run

struct Result {
  uint32_t errors;  // rounds whose registers or FPSCR came back changed
  uint32_t rounds;
};

alignas(8) uint32_t g_stack[2][512];

}  // namespace

extern "C" {
uint32_t g_task_sp[2];     // saved PSP of each task (read by PendSV)
uint32_t g_current;        // index of the running task
uint32_t g_switches;       // PendSV entries
uint32_t g_done[2];        // set by a task after its last round
Result g_result[2];
uint32_t g_main_exc_return;  // SVC 1's EXC_RETURN, used by SVC 2 to go back
void fp_task(uint32_t seed, uint32_t fpscr, Result* result, uint32_t self);
void start_tasks();
}

// The task: each round fills S0-S31 with seed + round * 0x100 + i and FPSCR
// with its own value and the round's low flags, yields through PendSV, then
// checks all 33 values. After the last round it yields until the other task
// is done too; the last one to finish goes back to main through SVC 2.
asm(R"(
  .text
  .thumb
  .syntax unified
  .thumb_func
  .global fp_task
fp_task:
  mov r4, r0                 @ seed
  mov r5, r1                 @ FPSCR base
  mov r6, r2                 @ result
  mov r11, r3                @ own index
  movs r7, #0                @ round
  sub sp, sp, #128
round:
  add r8, r4, r7, lsl #8
  movs r0, #0
1:
  add r1, r8, r0
  str r1, [sp, r0, lsl #2]
  adds r0, r0, #1
  cmp r0, #32
  bne 1b
  vldmia sp, {s0-s31}
  and r9, r7, #0xF
  orr r9, r9, r5             @ this round's FPSCR
  vmsr fpscr, r9
  ldr r0, =0xE000ED04        @ ICSR.PENDSVSET: switch to the other task
  mov r1, #(1 << 28)
  str r1, [r0]
  dsb
  isb
  vstmia sp, {s0-s31}
  vmrs r10, fpscr
  movs r2, #0                @ mismatches this round
  movs r0, #0
2:
  add r1, r8, r0
  ldr r3, [sp, r0, lsl #2]
  cmp r1, r3
  it ne
  addne r2, r2, #1
  adds r0, r0, #1
  cmp r0, #32
  bne 2b
  cmp r10, r9
  it ne
  addne r2, r2, #1
  cbz r2, 3f
  ldr r0, [r6]
  adds r0, r0, #1
  str r0, [r6]
3:
  adds r7, r7, #1
  str r7, [r6, #4]
  cmp r7, #500               @ kRounds
  bne round
  add sp, sp, #128
  ldr r0, =g_done
  movs r1, #1
  str r1, [r0, r11, lsl #2]
wait:
  ldr r0, =g_done
  ldr r1, [r0]
  ldr r2, [r0, #4]
  ands r1, r1, r2
  bne finish
  ldr r0, =0xE000ED04
  mov r1, #(1 << 28)
  str r1, [r0]
  dsb
  isb
  b wait
finish:
  svc #2
  b finish
  .ltorg

@ PendSV: save the running task's r4-r11, EXC_RETURN and (extended frame)
@ S16-S31 below its frame, switch, restore the other's.
  .thumb_func
  .global PendSV_Handler
PendSV_Handler:
  mrs r0, psp
  tst lr, #0x10
  it eq
  vstmdbeq r0!, {s16-s31}
  stmdb r0!, {r4-r11, lr}
  ldr r1, =g_current
  ldr r2, [r1]
  ldr r3, =g_task_sp
  str r0, [r3, r2, lsl #2]
  eor r2, r2, #1
  str r2, [r1]
  ldr r0, [r3, r2, lsl #2]
  ldmia r0!, {r4-r11, lr}
  tst lr, #0x10
  it eq
  vldmiaeq r0!, {s16-s31}
  msr psp, r0
  ldr r1, =g_switches
  ldr r2, [r1]
  adds r2, r2, #1
  str r2, [r1]
  bx lr
  .ltorg

@ SVC 1 (from main): keep main's EXC_RETURN, complete any lazy save into
@ main's frame (a VMOV when the frame is extended), enter task 0 on PSP.
@ SVC 2 (from a task): complete its lazy save, return into main's frame,
@ which is still on MSP.
  .thumb_func
  .global SVC_Handler
SVC_Handler:
  tst lr, #0x10
  it eq
  vmoveq r0, s0
  tst lr, #4
  ite eq
  mrseq r0, msp
  mrsne r0, psp
  ldr r1, [r0, #24]          @ stacked PC
  ldrb r1, [r1, #-2]         @ the SVC's immediate
  cmp r1, #1
  bne 4f
  ldr r1, =g_main_exc_return
  str lr, [r1]
  ldr r1, =g_task_sp
  ldr r0, [r1]
  ldmia r0!, {r4-r11, lr}
  msr psp, r0
  bx lr
4:
  ldr r1, =g_main_exc_return
  ldr lr, [r1]
  bx lr
  .ltorg

@ Keeps main's callee-saved core and FP registers around the tasks' run.
  .thumb_func
  .global start_tasks
start_tasks:
  push {r4-r11, lr}
  vpush {s16-s31}
  svc #1
  vpop {s16-s31}
  pop {r4-r11, pc}
)");

namespace {

// A task's first context: r4-r11 and EXC_RETURN 0xFFFFFFFD (basic frame,
// thread, PSP) as PendSV pops them, above them the basic frame that starts
// fp_task(seed, fpscr, result, index).
uint32_t initial_sp(uint32_t index, uint32_t seed, uint32_t fpscr) {
  uint32_t* top = &g_stack[index][512];
  Frame* f = reinterpret_cast<Frame*>(top) - 1;
  f->r0 = seed;
  f->r1 = fpscr;
  f->r2 = reinterpret_cast<uint32_t>(&g_result[index]);
  f->r3 = index;
  f->r12 = 0;
  f->lr = 0xFFFFFFFF;  // fp_task never returns
  f->pc = reinterpret_cast<uint32_t>(&fp_task) & ~1u;
  f->xpsr = 1u << 24;  // T
  uint32_t* ctx = reinterpret_cast<uint32_t*>(f) - 9;
  for (uint32_t i = 0; i < 8; ++i) ctx[i] = 0;
  ctx[8] = 0xFFFFFFFD;
  return reinterpret_cast<uint32_t>(ctx);
}

void run(bool lazy) {
  reg(kFpccr) = (1u << 31) | (lazy ? 1u << 30 : 0);  // ASPEN, LSPEN
  dsb_isb();
  g_current = 0;
  g_switches = 0;
  for (uint32_t i = 0; i < 2; ++i) {
    g_done[i] = 0;
    g_result[i] = Result{0, 0};
  }
  // Task 0: round towards zero, DN; task 1: round towards plus infinity,
  // FZ, AHP. The low four cumulative flags change every round.
  g_task_sp[0] = initial_sp(0, 0x3F800000, 0x02C00000);
  g_task_sp[1] = initial_sp(1, 0x40400000, 0x05400000);
  start_tasks();
  const char* on = lazy ? "lazy on: " : "lazy off: ";
  char name[48];
  auto label = [&](const char* what) {
    uint32_t n = 0;
    for (const char* p = on; *p; ++p) name[n++] = *p;
    for (const char* p = what; *p; ++p) name[n++] = *p;
    name[n] = '\0';
    return name;
  };
  print(label("switches"), g_switches);
  print(label("task 0 rounds"), g_result[0].rounds);
  print(label("task 0 rounds with a changed register"), g_result[0].errors);
  print(label("task 1 rounds"), g_result[1].rounds);
  print(label("task 1 rounds with a changed register"), g_result[1].errors);
  print(label("back in main: control.spsel"), (control() >> 1) & 1);
}

}  // namespace

int main() {
  static_assert(kRounds == 500, "the assembly's round count");
  // PendSV at the lowest priority, SVC above it.
  reg(kShpr3) = 0xFFu << 16;
  reg(kShpr2) = 0x80u << 24;
  run(true);
  run(false);
  return 0;
}
