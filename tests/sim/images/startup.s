/* Vector table and start-up of the simulator's test images. Every handler
 * name is a weak alias of Default_Handler, a branch to itself. */
  .syntax unified
  .cpu cortex-m4
  .fpu fpv4-sp-d16
  .thumb

  .section .isr_vector,"a",%progbits
  .global g_vectors
g_vectors:
  .word _estack
  .word Reset_Handler
  .word NMI_Handler
  .word HardFault_Handler
  .word MemManage_Handler
  .word BusFault_Handler
  .word UsageFault_Handler
  .word 0, 0, 0, 0
  .word SVC_Handler
  .word DebugMon_Handler
  .word 0
  .word PendSV_Handler
  .word SysTick_Handler
  .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71,72,73,74,75,76,77,78,79,80,81
  .word IRQ\n\()_Handler
  .weak IRQ\n\()_Handler
  .thumb_set IRQ\n\()_Handler, Default_Handler
  .endr

  .irp name, NMI_Handler, HardFault_Handler, MemManage_Handler, BusFault_Handler, UsageFault_Handler, DebugMon_Handler, PendSV_Handler, SysTick_Handler
  .weak \name
  .thumb_set \name, Default_Handler
  .endr

  .text
  .thumb_func
  .global Reset_Handler
Reset_Handler:
  ldr r0, =_sdata
  ldr r1, =_edata
  ldr r2, =_sidata
1:
  cmp r0, r1
  bcs 2f
  ldr r3, [r2], #4
  str r3, [r0], #4
  b 1b
2:
  ldr r0, =_sbss
  ldr r1, =_ebss
  movs r3, #0
3:
  cmp r0, r1
  bcs 4f
  str r3, [r0], #4
  b 3b
4:
  bl main
  .global Idle
Idle:
  b Idle

  .thumb_func
  .global Default_Handler
Default_Handler:
  b Default_Handler

/* Exactly six instructions from entry to return: for the span counter. */
  .thumb_func
  .global six_instructions
six_instructions:
  nop
  nop
  adds r0, r0, #1
  nop
  nop
  bx lr

/* r0 + r1 as single-precision floats, bit patterns in and out. */
  .thumb_func
  .global fp_add_bits
fp_add_bits:
  vmov s0, r0
  vmov s1, r1
  vadd.f32 s0, s0, s1
  vmov r0, s0
  bx lr

/* Puts r0 in s5, pends IRQ r1 (whose handler clobbers S0..S15), waits for
 * the handler through an ISB, and returns s5: FP state across a handler. */
  .thumb_func
  .global fp_keep_across_irq
fp_keep_across_irq:
  vmov s5, r0
  ldr r2, =0xE000E200
  movs r3, #1
  lsls r3, r3, r1
  str r3, [r2]
  dsb
  isb
  nop
  vmov r0, s5
  bx lr

/* Stores r0 at [r1], then a floating-point instruction in the same block. */
  .thumb_func
  .global fp_after_store
fp_after_store:
  str r0, [r1]
  adds r0, r0, #1
  .global fp_after_store_vmov
fp_after_store_vmov:
  vmov s0, r0
  bx lr

/* Switches thread mode to the process stack at r0, pends IRQ r1, lets it
 * run, switches back to the main stack and returns the PSP after it. */
  .thumb_func
  .global on_process_stack
on_process_stack:
  msr psp, r0
  mrs r2, control
  orr r2, r2, #2
  msr control, r2
  isb
  ldr r2, =0xE000E200
  movs r3, #1
  lsls r3, r3, r1
  str r3, [r2]
  dsb
  isb
  nop
  mrs r2, control
  bic r2, r2, #2
  msr control, r2
  isb
  mrs r0, psp
  bx lr

/* SVC 7; SVC_Handler returns the stacked r0 + 1 in the frame. */
  .thumb_func
  .global svc_increment
svc_increment:
  svc #7
  bx lr

  .thumb_func
  .global SVC_Handler
SVC_Handler:
  ldr r0, [sp]
  adds r0, r0, #1
  str r0, [sp]
  bx lr

/* Hints that do not sleep: WFE right after SEV (the event register is
   set), YIELD, NOP; returns 7. */
  .thumb_func
  .global hints
hints:
  sev
  wfe
  yield
  nop
  movs r0, #7
  bx lr

  .thumb_func
  .global fp_clobber
fp_clobber:
  ldr r0, =0x7F7F7F7F
  vmov s0, r0
  vmov s5, r0
  vmov s15, r0
  bx lr

  .thumb_func
  .global undefined_instruction
undefined_instruction:
  udf #0
  bx lr

  .thumb_func
  .global read_address
read_address:
  ldr r0, [r0]
  bx lr

  .thumb_func
  .global uses_stack
uses_stack:
  push {r4-r7, lr}
  sub sp, sp, #256
  movs r1, #0
  str r1, [sp]
  add sp, sp, #256
  pop {r4-r7, pc}

/* A loop of two translation blocks, each two instructions: r0 counts the
 * first, r1 the second. Started at the second, r1 - r0 stays 0 or 1. */
  .thumb_func
  .global two_block_loop
two_block_loop:
  adds r0, r0, #1
  b two_block_loop_second
  .thumb_func
  .global two_block_loop_second
two_block_loop_second:
  adds r1, r1, #1
  b two_block_loop

/* Sends r0 on USART1 (clocked and enabled by the caller) and asks for a
 * system reset at once: the byte's frame starts before the reset. */
  .thumb_func
  .global send_then_reset
send_then_reset:
  ldr r1, =0x40011004
  str r0, [r1]
  ldr r1, =0xE000ED0C
  ldr r2, =0x05FA0004
  str r2, [r1]
  dsb
1:
  b 1b
