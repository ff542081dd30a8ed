// Probe image of the register tables: walk(entries, n, results) reads each
// register of a list the test wrote into g_entries and, for the entries that
// ask, writes all ones, reads back and restores or keeps (register_probe.h).
// The walk is written by hand so that the accesses use what compiled code
// uses too: LR as the base of every load and store, the high registers
// R8..R12 for the list, and an FP register (S16, callee-saved) holding the
// count across every access, returned through it.
#include <stdint.h>

#include "register_probe.h"

extern "C" {

register_probe::Entry g_entries[register_probe::kMaxEntries];
uint32_t g_results[register_probe::kMaxEntries];

// The FPU on (CPACR CP10 and CP11 full access) for the walk's S16.
int main() {
  volatile uint32_t &cpacr = *reinterpret_cast<volatile uint32_t *>(0xE000ED88);
  cpacr = cpacr | (0xFu << 20);
  __asm volatile("dsb\n isb" ::: "memory");
  return 0;
}

uint32_t walk(const register_probe::Entry *entries, uint32_t count, uint32_t *results);
}

static_assert(register_probe::kRead == 0 && register_probe::kOnesRestored == 1, "the walk tests the op so");

// r8 entries, r9 count, r10 results, r11 index, r12 the entry; lr the
// register; r4 width, r5 op, r3 the value first read, r6 the value read
// back, r7 all ones.
asm(R"(
  .syntax unified
  .thumb
  .macro load_width dst
    cmp r4, #4
    beq .Lload4\@
    cmp r4, #2
    beq .Lload2\@
    ldrb \dst, [lr]
    b .Lloaded\@
  .Lload4\@:
    ldr \dst, [lr]
    b .Lloaded\@
  .Lload2\@:
    ldrh \dst, [lr]
  .Lloaded\@:
  .endm
  .macro store_width src
    cmp r4, #4
    beq .Lstore4\@
    cmp r4, #2
    beq .Lstore2\@
    strb \src, [lr]
    b .Lstored\@
  .Lstore4\@:
    str \src, [lr]
    b .Lstored\@
  .Lstore2\@:
    strh \src, [lr]
  .Lstored\@:
  .endm

  .text
  .thumb_func
  .global walk
walk:
  push {r4-r11, lr}
  vpush {s16}
  mov r8, r0
  mov r9, r1
  mov r10, r2
  mov r11, #0
  vmov s16, r11
.Lnext:
  cmp r11, r9
  bhs .Ldone
  add r12, r8, r11, lsl #3
  ldr lr, [r12]
  ldrh r4, [r12, #4]
  ldrh r5, [r12, #6]
  load_width r3
  mov r6, r3
  cbz r5, .Lresult
  mvn r7, #0
  store_width r7
  load_width r6
  cmp r5, #1
  bne .Lresult
  store_width r3
.Lresult:
  str r6, [r10, r11, lsl #2]
  vmov r0, s16
  add r0, r0, #1
  vmov s16, r0
  add r11, r11, #1
  b .Lnext
.Ldone:
  vmov r0, s16
  vpop {s16}
  pop {r4-r11, pc}
)");
