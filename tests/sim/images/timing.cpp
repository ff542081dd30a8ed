// Test image of the simulator's time model: probe loops whose cycles the
// core's instruction timing fixes, each timed with DWT CYCCNT. A probe takes
// the number of passes in r0 and two operands in r1 and r2 (r5 and r6 in the
// loop, and s1 and s2; r4 points to a RAM buffer, r7 to CYCCNT, r8 holds the
// first count; the body may use r1-r3) and returns the cycles its
// loop took. Each loop body sits alone in its translation block, 16-byte
// aligned, between a read of CYCCNT and the next.
#include <stdint.h>

extern "C" {

volatile uint32_t g_buffer[16] = {1, 2, 3, 4, 5, 6, 7, 8};
volatile uint32_t g_tick_entry;  // CYCCNT as SysTick_Handler reads it first

// CYCCNT counting (DEMCR.TRCENA, DWT_CTRL.CYCCNTENA) and the FPU on (CPACR).
void timing_init() {
  *reinterpret_cast<volatile uint32_t *>(0xE000EDFC) |= 1u << 24;
  *reinterpret_cast<volatile uint32_t *>(0xE0001000) |= 1u;
  *reinterpret_cast<volatile uint32_t *>(0xE000ED88) |= 0xFu << 20;
  __asm volatile("dsb\n isb" ::: "memory");
}

int main() { return 0; }

void leaf();
}

// probe NAME, the body, probe_end NAME: the loop `2: body; subs r0, #1;
// bne 2b` timed by CYCCNT. NAME_end follows its literal pool, so
// [NAME, NAME_end) can run elsewhere.
__asm(R"(
  .syntax unified
  .thumb
  .macro probe name
  .text
  .p2align 4
  .global \name
  .type \name, %function
  .thumb_func
\name:
  push {r4-r8, lr}
  ldr r7, =0xE0001004
  ldr r4, =g_buffer
  mov r5, r1
  mov r6, r2
  vmov s1, r1
  vmov s2, r2
  ldr r8, [r7]
  b 2f
  .p2align 4
2:
  .endm

  .macro probe_end name
  subs r0, r0, #1
  bne 2b
  ldr r1, [r7]
  sub r0, r1, r8
  pop {r4-r8, pc}
  .ltorg
  .global \name\()_end
\name\()_end:
  .endm

  .thumb_func
  .global leaf
leaf:
  bx lr

  probe probe_nop
  nop; nop; nop; nop
  probe_end probe_nop
  probe probe_alu
  adds r2, r2, r3; eor r2, r2, r3, lsl #3; add.w r2, r2, #1000; rors r2, r3
  probe_end probe_alu
  probe probe_mul
  muls r2, r5, r2; mul r3, r5, r6
  probe_end probe_mul
  probe probe_mla
  mla r2, r5, r6, r2; mls r3, r5, r6, r3
  probe_end probe_mla
  probe probe_long_mul
  umull r2, r3, r5, r6; smlal r2, r3, r5, r6
  probe_end probe_long_mul
  probe probe_ldr
  ldr r2, [r4]; adds r2, r2, #1
  probe_end probe_ldr
  probe probe_ldr_ldr
  ldr r2, [r4]; ldr r3, [r4, #4]; ldr r1, [r4, #8]
  probe_end probe_ldr_ldr
  probe probe_ldr_str
  ldr r2, [r4]; str r3, [r4, #4]
  probe_end probe_ldr_str
  probe probe_str_str
  str r2, [r4]; str r3, [r4, #4]
  probe_end probe_str_str
  probe probe_ldrd
  ldrd r2, r3, [r4]
  probe_end probe_ldrd
  probe probe_ldm
  ldm r4, {r1, r2, r3}
  probe_end probe_ldm
  probe probe_push_pop
  push {r1, r2, r3}; pop {r1, r2, r3}
  probe_end probe_push_pop
  probe probe_udiv
  udiv r2, r5, r6
  probe_end probe_udiv
  probe probe_sdiv
  sdiv r2, r5, r6
  probe_end probe_sdiv
  probe probe_it
  cmp r2, r2; it eq; moveq r3, #1
  probe_end probe_it
  probe probe_branch
  b 3f; nop; 3:
  probe_end probe_branch
  probe probe_call
  bl leaf
  probe_end probe_call
  probe probe_fp_add
  vadd.f32 s0, s1, s2; vmul.f32 s3, s1, s2
  probe_end probe_fp_add
  probe probe_fp_mla
  vmla.f32 s0, s1, s2
  probe_end probe_fp_mla
  probe probe_fp_div
  vdiv.f32 s0, s1, s2
  probe_end probe_fp_div
  probe probe_fp_sqrt
  vsqrt.f32 s0, s1
  probe_end probe_fp_sqrt
  probe probe_fp_load
  vldr s0, [r4]; vldmia r4, {s4-s7}
  probe_end probe_fp_load
  probe probe_apb_read
  ldr r2, [r5]
  probe_end probe_apb_read
  probe probe_apb_stores
  str r2, [r5]; str r2, [r5]
  probe_end probe_apb_stores
  probe probe_literal
  ldr r2, =0x12345678
  probe_end probe_literal
  probe probe_span
  nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop
  probe_end probe_span

  @ CYCCNT read twice across 20 NOPs in one block: the cycles between the reads.
  .p2align 4
  .global cyccnt_twice
  .thumb_func
cyccnt_twice:
  ldr r3, =0xE0001004
  ldr r1, [r3]
  nop; nop; nop; nop; nop; nop; nop; nop; nop; nop
  nop; nop; nop; nop; nop; nop; nop; nop; nop; nop
  ldr r2, [r3]
  subs r0, r2, r1
  bx lr
  .ltorg

  @ One SysTick tick r0 cycles after SysTick starts, due while a straight
  @ run of 120 NOPs (one translation block) runs: returns CYCCNT at the
  @ handler's first read minus CYCCNT just before SysTick started.
  .p2align 4
  .global tick_in_nops
  .thumb_func
tick_in_nops:
  push {r4, lr}
  ldr r1, =0xE000E010           @ SYST_CSR
  subs r0, r0, #1
  str r0, [r1, #4]              @ SYST_RVR: the tick r0 cycles on
  movs r2, #0
  str r2, [r1, #8]              @ SYST_CVR
  ldr r3, =0xE0001004           @ CYCCNT
  ldr r4, =g_tick_entry
  str r2, [r4]
  movs r2, #7                   @ ENABLE, TICKINT, processor clock
  ldr r0, [r3]
  str r2, [r1]
  b 1f
  .p2align 4
1:
  .rept 120
  nop
  .endr
  ldr r1, [r4]
  subs r0, r1, r0
  pop {r4, pc}
  .ltorg

  .global SysTick_Handler
  .thumb_func
SysTick_Handler:
  ldr r0, =0xE0001004
  ldr r0, [r0]
  ldr r1, =g_tick_entry
  str r0, [r1]
  ldr r0, =0xE000E010
  movs r1, #0
  str r1, [r0]                  @ SysTick off: one tick
  bx lr
  .ltorg
)");
